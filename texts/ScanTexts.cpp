/*
 * Words the events of a scan as log lines. scan_texts wraps one log sink into a handler that
 * passes each event through log_line and hands on what is not empty. Unlike a clean or a restore,
 * a scan gets no status text here.
 */
#include "texts/ScanTexts.h"

#include <utility>

#include "platform/Utf8.h"

namespace velkaro::texts {

std::string log_line(const scan::ScanEvent& event)
{
    using Kind = scan::ScanEvent::Kind;
    // Made for every event, though kinds about a single path or a message do not use it.
    const std::string count = std::to_string(event.count);
    // Has no default, so a compiler that checks enum switches can report a kind that was added
    // without a line.
    switch (event.kind) {
    case Kind::FilesFound: return "[温馨提示] 发现总共 " + count + " 个文件\n";
    case Kind::ScanStarted: return "[温馨提示] 开始扫描文件...\n";
    // The cache's message may name its folder, which can hold any bytes.
    case Kind::CacheUnavailable:
        return "[温馨提示] 指纹缓存不可用，本次检索读取每个文件的内容: " + platform::shown_path(event.detail) + "\n";
    case Kind::FolderUnreadable:
        return "[错误提醒] 无法读取文件夹 '" + platform::shown_path(event.path) + "': " + event.detail + "\n";
    case Kind::TrashFoldersSkipped:
        return "[温馨提示] 跳过 " + count + " 个回收站、快照或缩略图文件夹，其中的文件不作检索\n";
    case Kind::KernelFoldersSkipped:
        return "[温馨提示] 跳过 " + count + " 个系统虚拟文件夹（/proc、/sys、/dev 之类），其中的内容不作检索\n";
    case Kind::FilesProcessed: return "[进度提示] 已处理 " + count + " 个文件\n";
    case Kind::ScanCompleted: return "[温馨提示] 扫描完成，共处理 " + count + " 个文件\n";
    case Kind::PlaceholdersNotChecked: return "[温馨提示] " + count + " 个云端占位文件未检查，不列入 qv.xlsx\n";
    case Kind::ReportSaved: return "[温馨提示] 数据已保存到 qv.xlsx\n";
    case Kind::PlaceholderSkipped:
        return "[温馨提示] 未检查 '" + platform::shown_path(event.path) + "': 是云端占位文件，读取会下载它\n";
    case Kind::FileFailed:
        return "[ERROR] Error processing " + platform::shown_path(event.path) + ": " + event.detail + "\n";
    case Kind::CacheNotUpdated:
        return "[温馨提示] 指纹缓存未能更新，下次检索仍读取这些文件的内容: " + event.detail + "\n";
    case Kind::FilesNotRead:
        return "[温馨提示] 只读取了可能重复的文件: " + count
               + " 个文件的大小或首尾内容与其他文件都不同，未完整读取，qv.xlsx 中没有它们的指纹\n";
    case Kind::ReadInDiskOrder: return "[温馨提示] 所选文件夹在机械硬盘上，按文件在盘上的位置依次读取\n";
    }
    return {};
}

// The handler changes nothing of its own, so calls made at once meet only in log, which has to
// cope with them.
std::function<void(const scan::ScanEvent&)> scan_texts(TextSink log)
{
    return [log = std::move(log)](const scan::ScanEvent& event) {
        const std::string line = log_line(event);
        // log must hold a function: it is called without a check, and calling an empty
        // std::function throws std::bad_function_call.
        if (!line.empty()) log(line);
    };
}

}  // namespace velkaro::texts
