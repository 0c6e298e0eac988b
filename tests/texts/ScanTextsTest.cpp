// The words of a scan: each of its events as the one log line it has always had, byte
// for byte, through the adapter the window and the command line use.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "texts/ScanTexts.h"

using velkaro::scan::ScanEvent;

namespace {

// One event and the single log line expected for it, closing line break included.
struct ScanLine {
    const char* name;
    ScanEvent event;
    std::string line;
};

// Found by GoogleTest through the type's namespace; test output then names the row instead of
// dumping its bytes.
void PrintTo(const ScanLine& row, std::ostream* out)
{
    *out << row.name;
}

class ScanTextsTest : public ::testing::TestWithParam<ScanLine> {};

TEST_P(ScanTextsTest, EventIsItsOneLine)
{
    std::vector<std::string> log;
    // The adapter is called on the spot, while log, which its sink refers to, is alive.
    velkaro::texts::scan_texts([&log](const std::string& text) { log.push_back(text); })(GetParam().event);
    // Comparing with a list of one makes a second line, or none, a failure too.
    EXPECT_EQ(log, std::vector<std::string>{GetParam().line});
}

// Several rows pin how odd bytes are written. Valid UTF-8 such as /t/云端/报告.docx passes through,
// while 0xFF, which no UTF-8 text can hold, comes out as \xFF. A line feed in a folder name
// becomes \x0A, which keeps the event on one line, and an escape byte in the cache's message
// becomes \x1B, with the [2J after it left as plain text. A count of 0 is written like any other.
// Each test takes its row's name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, ScanTextsTest,
    ::testing::Values(
        ScanLine{"FilesFound", ScanEvent::files_found(169), "[温馨提示] 发现总共 169 个文件\n"},
        ScanLine{"ScanStarted", ScanEvent::scan_started(), "[温馨提示] 开始扫描文件...\n"},
        // The cache's message may name a folder of any bytes: escaped like a path.
        ScanLine{"CacheUnavailable", ScanEvent::cache_unavailable("file is not a database: /c/velkaro\x1b[2J"),
                 "[温馨提示] 指纹缓存不可用，本次检索读取每个文件的内容: file is not a database: /c/velkaro\\x1B[2J\n"},
        ScanLine{"FolderUnreadable", ScanEvent::folder_unreadable("/t/closed", "Permission denied"),
                 "[错误提醒] 无法读取文件夹 '/t/closed': Permission denied\n"},
        ScanLine{"FolderUnreadableWithALineBreakInItsName",
                 ScanEvent::folder_unreadable("/t/two\nlines", "File name too long"),
                 "[错误提醒] 无法读取文件夹 '/t/two\\x0Alines': File name too long\n"},
        ScanLine{"TrashFoldersSkipped", ScanEvent::trash_folders_skipped(1),
                 "[温馨提示] 跳过 1 个回收站、快照或缩略图文件夹，其中的文件不作检索\n"},
        ScanLine{"KernelFoldersSkipped", ScanEvent::kernel_folders_skipped(3),
                 "[温馨提示] 跳过 3 个系统虚拟文件夹（/proc、/sys、/dev 之类），其中的内容不作检索\n"},
        ScanLine{"FilesProcessed", ScanEvent::files_processed(200), "[进度提示] 已处理 200 个文件\n"},
        ScanLine{"ScanCompleted", ScanEvent::scan_completed(0), "[温馨提示] 扫描完成，共处理 0 个文件\n"},
        ScanLine{"PlaceholdersNotChecked", ScanEvent::placeholders_not_checked(2),
                 "[温馨提示] 2 个云端占位文件未检查，不列入 qv.xlsx\n"},
        ScanLine{"ReportSaved", ScanEvent::report_saved(), "[温馨提示] 数据已保存到 qv.xlsx\n"},
        ScanLine{"PlaceholderSkipped", ScanEvent::placeholder_skipped("/t/云端/报告.docx"),
                 "[温馨提示] 未检查 '/t/云端/报告.docx': 是云端占位文件，读取会下载它\n"},
        ScanLine{"FileFailed", ScanEvent::file_failed("/t/\xff.bin", "No such file or directory"),
                 "[ERROR] Error processing /t/\\xFF.bin: No such file or directory\n"},
        ScanLine{"CacheNotUpdated", ScanEvent::cache_not_updated("database is locked"),
                 "[温馨提示] 指纹缓存未能更新，下次检索仍读取这些文件的内容: database is locked\n"},
        ScanLine{"FilesNotRead", ScanEvent::files_not_read(7),
                 "[温馨提示] 只读取了可能重复的文件: 7 个文件的大小或首尾内容与其他文件都不同，未完整读取，qv.xlsx "
                 "中没有它们的指纹\n"},
        ScanLine{"ReadInDiskOrder", ScanEvent::read_in_disk_order(),
                 "[温馨提示] 所选文件夹在机械硬盘上，按文件在盘上的位置依次读取\n"}),
    [](const ::testing::TestParamInfo<ScanLine>& info) { return std::string(info.param.name); });

}  // namespace
