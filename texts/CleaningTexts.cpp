/*
 * Words the events of a clean, its forecast and its refusals to keep a file as Chinese text for a
 * log and a status line. cleaning_texts joins two sinks into one event handler: each event goes
 * through log_line and then status_text, and an empty result means that sink is not called. Files
 * that stay are worded by reason in stay_line. Nothing is remembered between events, so each
 * number shown comes from the event at hand, whose count, path and detail mean different things
 * for different kinds.
 */
#include "texts/CleaningTexts.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/PathRules.h"
#include "platform/Utf8.h"

namespace velkaro::texts {

namespace {

using clean::CleaningEvent;
using clean::StayReason;

// "'{path}'", a path as a part of a line.
std::string quoted(const std::string& path)
{
    return "'" + platform::shown_path(path) + "'";
}

// "{lead}'{path}': {reason}\n", the shape of every line about one file or folder.
std::string path_line(const char* lead, const std::string& path, const std::string& reason)
{
    std::string line = lead;
    line += quoted(path);
    line += ": ";
    line += reason;
    line += '\n';
    return line;
}

// "{lead}{count}{rest}\n" with the tag of a notice.
std::string counted_line(const char* lead, std::size_t count, const char* rest)
{
    // The first literal becomes a std::string because two character pointers cannot be added. lead
    // may be "" where the sentence starts with the count.
    return std::string("[温馨提示] ") + lead + std::to_string(count) + rest + "\n";
}

// Both leads end in a space, since path_line puts the quoted path straight after them. The tag
// sets the severity: a notice for a file passed over, an error where a fault stood in the way.
const char* const skipped_lead = "[温馨提示] 跳过 ";
const char* const not_moved_lead = "[错误提醒] 未移动 ";

// One place for a file that stays, so that a stay foreseen by the plan and one found at
// the move read alike.
std::string stay_line(const CleaningEvent& event)
{
    const std::string& path = event.path;
    const std::string& kept = event.other_path;
    const std::string& why = event.detail;
    // Without a default, a compiler that checks switches over enums can point out a reason added
    // later. None leads to the empty string, which cleaning_texts does not log.
    switch (event.reason) {
    case StayReason::None: break;
    case StayReason::Emptied: return path_line(skipped_lead, path, "是空文件，保留在原处");
    case StayReason::SymbolicLink: return path_line(skipped_lead, path, "是符号链接，移走后无法原样恢复");
    case StayReason::SameFileAsKept:
        return path_line(skipped_lead, path, "与保留的文件 " + quoted(kept) + " 是同一个文件");
    case StayReason::OtherNamesStay:
        return path_line(skipped_lead, path, "另有硬链接留在原处，移到另一个卷需要复制，腾不出空间，未移动");
    case StayReason::ContentDiffers: return path_line(skipped_lead, path, "内容与保留的文件 " + quoted(kept) + " 不同");
    case StayReason::ChangedSinceCompared: return path_line(skipped_lead, path, "在比较之后被改动或替换，未移动");
    case StayReason::InUse: return path_line(skipped_lead, path, "正被其他程序打开写入，未移动");
    // why is set into the middle of the sentence here, so the event's detail has to be a phrase
    // without a tag or a newline.
    case StayReason::NotRestorable: return path_line(not_moved_lead, path, why + "，移走后无法恢复，保留在原处");
    case StayReason::KeptNotRestorable:
        return path_line(not_moved_lead, path, "保留的文件 " + quoted(kept) + " " + why + "，无法与之比较");
    case StayReason::Unreadable: return path_line("[错误提醒] 移动失败 ", path, why);
    case StayReason::KeptUnreadable:
        return path_line(not_moved_lead, path, "保留的文件 " + quoted(kept) + " 无法读取: " + why);
    }
    return {};
}

// other_path is the place the file was moved to, whereas stay_line reads the same field as the
// file that was kept.
std::string moved_line(const CleaningEvent& event)
{
    std::string line = "[温馨提示] '";
    line += platform::shown_path(event.path);
    line += "' -> '";
    line += platform::shown_path(event.other_path);
    line += "'\n";
    return line;
}

// With 3 of 10 moved this ends in "3/10". A total of zero does no harm, as nothing is divided.
std::string progress_text(std::size_t moved, std::size_t total)
{
    std::string text = "正在处理重复文件... ";
    text += std::to_string(moved);
    text += '/';
    text += std::to_string(total);
    return text;
}

}  // namespace

std::string log_line(const CleaningEvent& event)
{
    using Kind = CleaningEvent::Kind;
    switch (event.kind) {
    case Kind::Started: return "[温馨提示] 开始执行自动清除...\n";
    case Kind::PlannedAfresh:
        return "[温馨提示] qv.xlsx 在检索之后被改动过，已按它重新计划，检索结果中所做的选择未被采用\n";
    case Kind::RowRefused:
        // count is the row's number in the report here, not an amount. The path is cut to its last
        // part.
        return "[错误提醒] 跳过 " + platform::PathRules::native().base_name(event.path) + " 第 "
               + std::to_string(event.count) + " 行: " + event.detail + "\n";
    case Kind::EmptyFilesLeft: return counted_line("", event.count, " 个空文件保留在原处，不作处理");
    case Kind::BackupCopiesLeft: return counted_line("备份目录中的 ", event.count, " 个文件保留在原处，不作处理");
    case Kind::HiddenSystemFilesLeft: return counted_line("", event.count, " 个系统隐藏文件保留在原处，不作处理");
    case Kind::LeftByUser: return counted_line("按你的选择，", event.count, " 个文件保留在原处，不作处理");
    // Shown by status_text alone; a log line for each step would swamp the log.
    case Kind::Progress: return {};
    case Kind::BackupFolderMade: return "[温馨提示] 创建备份目录: " + platform::shown_path(event.path) + "\n";
    case Kind::BackupFolderNotMade: return path_line("[错误提醒] 无法创建备份目录 ", event.path, event.detail);
    case Kind::FileMoved: return moved_line(event);
    case Kind::FileStays: return stay_line(event);
    case Kind::JournalNotWritable: return path_line("[错误提醒] 无法写入移动记录 ", event.path, event.detail);
    case Kind::Stopped: return counted_line("清理已按要求停止，其余 ", event.count, " 个重复文件保留在原处");
    case Kind::ReportKept: return "[温馨提示] 清理未能完成，保留 qv.xlsx\n";
    case Kind::ReportDeleted: return "[温馨提示] 已删除临时文件 qv.xlsx\n";
    case Kind::ReportReplaced: return "[温馨提示] qv.xlsx 已被新的检索结果替换，保留不删\n";
    case Kind::ReportNotDeleted: return "[温馨提示] 删除 qv.xlsx 失败: " + event.detail + "\n";
    // Sets only the status; the closing log line belongs to Summed, whose leading newline sets it
    // apart with a blank line.
    case Kind::Finished: return {};
    case Kind::Summed: return "\n[温馨提示] 清理工作结束。共处理 " + std::to_string(event.count) + " 个重复文件。\n";
    }
    return {};
}

std::string status_text(const CleaningEvent& event)
{
    using Kind = CleaningEvent::Kind;
    switch (event.kind) {
    case Kind::Progress:
    // Both kinds must carry count and total, so the counter advances with a move as well as with a
    // plain progress event.
    case Kind::FileMoved: return progress_text(event.count, event.total);
    case Kind::Finished: return "清理已结束";
    default: return {};
    }
}

// Either sink may be empty. A FileMoved event with count 3 and total 10 logs its line and then
// sets the status to 3/10; Progress does only the second, FileStays only the first.
clean::CleaningRun::EventSink cleaning_texts(TextSink log, TextSink status)
{
    return [log = std::move(log), status = std::move(status)](const CleaningEvent& event) {
        if (const std::string line = log_line(event); !line.empty() && log) log(line);
        if (const std::string text = status_text(event); !text.empty() && status) status(text);
    };
}

// Two groups with 3 copies of 6100 bytes together read as 2, 3 and "6.0 KB".
std::string forecast_line(const clean::Forecast& forecast)
{
    return "[温馨提示] 发现 " + std::to_string(forecast.groups) + " 组重复文件，可移走 "
           + std::to_string(forecast.copies) + " 个文件，共 " + size_text(forecast.bytes) + "\n";
}

std::string keep_refusal_line(const std::string& path, clean::KeepRefusal refusal)
{
    using clean::KeepRefusal;
    // Starts as "" and not null, because appending a null pointer to a string is undefined should
    // a value match no case.
    const char* why = "";
    switch (refusal) {
    case KeepRefusal::None: return {};
    case KeepRefusal::EmptyFile: why = "是空文件"; break;
    case KeepRefusal::InBackupFolder: why = "在备份目录中"; break;
    case KeepRefusal::HiddenSystem: why = "是系统隐藏文件"; break;
    case KeepRefusal::NotRestorable: why = "路径无法恢复"; break;
    case KeepRefusal::SymbolicLink: why = "是符号链接"; break;
    case KeepRefusal::Unreadable: why = "无法读取"; break;
    case KeepRefusal::Changed: why = "检索后已被改动"; break;
    }
    return "[温馨提示] 无法保留 " + quoted(path) + ": " + why;
}

std::string size_text(std::uint64_t bytes)
{
    // The steps are of 1024, so 1023 gives "1023 B" and 1536 gives "1.5 KB".
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1023.95 KB would read "1024.0 KB": such a value is shown in the next unit instead.
    while (value >= 1023.95 && unit + 1 < std::size(units)) {
        // 1048550 bytes are 1023.97 KB, so one more division gives "1.0 MB", while 1048500 bytes
        // stay at "1023.9 KB". The loop stops at TB, the last unit, and larger values just grow:
        // 1024 TB reads "1024.0 TB".
        value /= 1024;
        ++unit;
    }
    // Ample: the largest 64-bit count reads "16777216.0 TB".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace velkaro::texts
