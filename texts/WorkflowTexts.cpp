/*
 * Supplies the sentences around a scan, clean or restore: refusals, errors, closing hints and
 * status texts, for the window and for the command line. Names ending in _line give text with a
 * newline at its end; those ending in _error or _status give none. The progress status is put
 * together from optional parts, the bytes read and the time left, which followed_by joins without
 * leaving a stray comma. The functions keep no state.
 */
#include "texts/WorkflowTexts.h"

#include <algorithm>
#include <cstdio>

#include "platform/Utf8.h"
#include "texts/CleaningTexts.h"

namespace velkaro::texts {

namespace {

using Refusal = workflow::Workflow::Refusal;

// Brings its own tag, so the tag passed to lock_refused_text is not used for it, and "velkaro: "
// does not appear before it on the command line either.
const char* const busy_text = "[错误提醒] 另一个 Velkaro 正在此工作目录中检索或清理，请稍后再试";

// The lock's refusal as one line without its end; one without a working folder gets tag.
std::string lock_refused_text(const Refusal& refusal, const std::string& tag)
{
    switch (refusal.kind) {
    case Refusal::Kind::NoWorkingFolder: return tag + refusal.message;
    case Refusal::Kind::Busy: return busy_text;
    // The remaining kinds name the folder and carry a message of their own.
    default: return "[错误提醒] 无法锁定工作目录 " + platform::shown_path(refusal.folder) + ": " + refusal.message;
    }
}

// "mm:ss", or "h:mm:ss" from the first hour on.
std::string elapsed_text(std::chrono::steady_clock::duration elapsed)
{
    // Cut to whole seconds, not rounded: 59.9 seconds show as "00:59".
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    if (seconds >= 3600) {
        // 3725 seconds give "1:02:05"; hours are not padded and have no upper limit.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

// Rounded as far as the rate lets one tell: to five seconds within the last minute, to
// minutes within the hour, then to ten minutes.
std::string time_left_text(std::chrono::seconds left)
{
    const long long seconds = left.count();
    // Rounds up to the next five, so 12 gives (12 + 4) / 5 * 5 = 15. Zero or less still shows 5,
    // never "0 seconds left".
    if (seconds <= 55) return "剩余约 " + std::to_string(std::max(5LL, (seconds + 4) / 5 * 5)) + " 秒";
    // Rounds to the nearest minute: 89 seconds give 1 and 90 give 2. The smallest value to get
    // here, 56, gives 1.
    const long long minutes = (seconds + 30) / 60;
    if (minutes < 60) return "剩余约 " + std::to_string(minutes) + " 分钟";
    // Counts in tens of minutes, to the nearest: 5400 seconds give 9, which is 1 hour and 30
    // minutes. From 3570 seconds on the minutes reach 60, and this yields 6, a whole hour without
    // a minutes part.
    const long long tens = (seconds + 300) / 600;
    const std::string hours = "剩余约 " + std::to_string(tens / 6) + " 小时";
    return tens % 6 == 0 ? hours : hours + " " + std::to_string(tens % 6 * 10) + " 分钟";
}

// text, and after it "，" and more where there is more.
std::string followed_by(std::string text, const std::string& more)
{
    return more.empty() ? text : text + "，" + more;
}

}  // namespace

std::string error_line(const std::string& message)
{
    return "[错误提醒] " + message + "\n";
}

std::string command_line_error(const std::string& message)
{
    return "velkaro: " + message;
}

std::string lock_refused_line(const Refusal& refusal)
{
    return lock_refused_text(refusal, "[错误提醒] ") + "\n";
}

std::string lock_refused_error(const Refusal& refusal)
{
    return lock_refused_text(refusal, "velkaro: ");
}

std::string report_missing_text()
{
    return "找不到 qv.xlsx 文件！";
}

std::string report_refused_error(const Refusal& refusal)
{
    // A missing report comes with no message of its own, so its text is supplied here.
    if (refusal.kind == Refusal::Kind::ReportMissing) return command_line_error(report_missing_text());
    return command_line_error(refusal.message);
}

std::string out_of_memory_message(const std::string& description)
{
    return "内存或线程不足，运行已中止: " + description;
}

std::string out_of_memory_line(const std::string& description)
{
    return error_line(out_of_memory_message(description));
}

std::string window_scan_done_line()
{
    return "[温馨提示] 扫描完毕，点击'自动清除'开始去重。\n";
}

std::string command_line_scan_done_line()
{
    return "[温馨提示] 扫描完毕，运行 'velkaro clean' 开始去重。\n";
}

std::string not_a_folder_error(const std::string& folder)
{
    return command_line_error("不是有效的文件夹: " + platform::shown_path(folder));
}

std::string scan_progress_status(std::size_t done, std::size_t found, std::chrono::steady_clock::duration elapsed,
                                 const scan::ReadEstimate::Shown& reading)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char rate[32];
    // With no time elapsed the rate is shown as 0.0 instead of dividing by zero. 150 files in 60
    // seconds give "2.5".
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
    return followed_by("已处理 " + std::to_string(done) + "/" + std::to_string(found) + " 个文件，每秒 " + rate
                           + " 个，用时 " + elapsed_text(elapsed),
                       reading_text(reading));
}

// Either part may be absent, and with neither the result is empty, which followed_by takes as
// nothing to add.
std::string reading_text(const scan::ReadEstimate::Shown& reading)
{
    std::string bytes;
    // Without an amount to read there is no bytes part, so "0 B / 0 B" does not appear.
    if (reading.bytes_to_read > 0) {
        // "约" marks the total as an estimate until the reading is exact.
        bytes = "已读取 " + size_text(reading.bytes_read) + " / " + (reading.exact ? "" : "约 ")
                + size_text(reading.bytes_to_read);
    }
    if (!reading.time_left) return bytes;
    const std::string left = time_left_text(*reading.time_left);
    return bytes.empty() ? left : followed_by(bytes, left);
}

std::string keep_in_line(const std::string& folder, std::size_t groups_changed)
{
    return "[温馨提示] 优先保留 '" + platform::shown_path(folder) + "' 中的文件: " + std::to_string(groups_changed)
           + " 组改为保留其中的文件\n";
}

std::string journal_line(const std::string& journal_path)
{
    return "[温馨提示] 移动记录: " + platform::shown_path(journal_path) + "，可用 'velkaro restore' 把文件移回原处\n";
}

std::string journal_missing_line(const std::string& journal_path)
{
    return "[错误提醒] 找不到移动记录 " + platform::shown_path(journal_path) + "\n";
}

std::string closing_after_restore_line()
{
    return "[温馨提示] 窗口将在恢复结束后关闭\n";
}

std::string closing_after_move_line()
{
    return "[温馨提示] 窗口关闭中：当前文件移动完成后停止清理\n";
}

std::string scanning_status()
{
    return "正在扫描...";
}

std::string scanned_files_status(std::size_t files)
{
    return "已完成扫描: " + std::to_string(files) + " 个文件";
}

std::string scanned_files_status(std::size_t files, const scan::ReadEstimate::Shown& reading)
{
    // Ends after the file count when there is nothing to say about the reading.
    return followed_by(scanned_files_status(files), reading_text(reading));
}

std::string report_not_saved_status()
{
    return "扫描结果保存失败，无法进行去重操作。";
}

std::string ready_to_clean_status()
{
    return "扫描完成，准备进行去重操作。";
}

std::string clean_not_started_status()
{
    return "清理未能开始";
}

std::string restore_not_started_status()
{
    return "恢复未能开始";
}

}  // namespace velkaro::texts
