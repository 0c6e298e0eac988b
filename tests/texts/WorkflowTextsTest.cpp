/*
 * Checks the fixed wording that the window and the command line show around scans, cleaning and
 * restores. Each row of one table pairs a callable that builds a text with the exact string
 * expected, and a single parameterised test calls it and compares. Texts from the functions ending
 * in _line close with a line break, while errors and statuses have none. Refusals and byte counts
 * used by several rows are shared constants, so one case can be checked in more than one form.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "texts/WorkflowTexts.h"

namespace {

using velkaro::workflow::Workflow;
using Refusal = Workflow::Refusal;
using namespace velkaro::texts;
using std::chrono::seconds;

struct WordingCase {
    const char* name;
    // Held as a callable so that rows can use functions with different parameters, and so that the
    // call happens inside the test of its own row.
    std::function<std::string()> text;
    std::string expected;
};

class WorkflowTextsTest : public testing::TestWithParam<WordingCase> {};

TEST_P(WorkflowTextsTest, WordsAsTheFrontEndsDid)
{
    EXPECT_EQ(GetParam().text(), GetParam().expected);
}

using Shown = velkaro::scan::ReadEstimate::Shown;
// 1.2 * 1073741824 is 1288490188.8, rounded up to a whole byte. The unit is 1024 cubed, though the
// texts write GB.
constexpr std::uint64_t gb_1_2 = 1288490189;  // 1.2 GiB
constexpr std::uint64_t gb_3_4 = 3650722202;  // 3.4 GiB

// The path is given, but neither expected text contains it. Both forms open with [错误提醒] and differ
// only in the closing line break.
const Refusal busy{Refusal::Kind::Busy, "/work", {}};
// Here the detail is the whole message, and the prefix depends on the form: [错误提醒] for the line,
// velkaro: for the error.
const Refusal no_folder{Refusal::Kind::NoWorkingFolder, {}, "No such file or directory"};
// A name with a line break in it must not break the line.
const Refusal not_locked{Refusal::Kind::CouldNotLock, "/wo\nrk", "Read-only file system"};

// The rate is files over seconds to one decimal: 150 in 60 s gives 2.5, 7322 in 3661 s gives 2.0,
// and zero elapsed seconds must give 0.0. Elapsed time shows hours only when there are some: 60 s
// is 01:00, 3661 s is 1:01:01. The photos name is written with \t because in a C++ literal \x092
// would take the 2 as another hex digit. Row names become test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Lines, WorkflowTextsTest,
    testing::Values(
        WordingCase{"error_line", [] { return error_line("无法保存 qv.xlsx: 磁盘已满"); },
                    "[错误提醒] 无法保存 qv.xlsx: 磁盘已满\n"},
        WordingCase{"command_line_error", [] { return command_line_error("cannot read"); }, "velkaro: cannot read"},
        WordingCase{"busy_line", [] { return lock_refused_line(busy); },
                    "[错误提醒] 另一个 Velkaro 正在此工作目录中检索或清理，请稍后再试\n"},
        WordingCase{"busy_error", [] { return lock_refused_error(busy); },
                    "[错误提醒] 另一个 Velkaro 正在此工作目录中检索或清理，请稍后再试"},
        WordingCase{"no_working_folder_line", [] { return lock_refused_line(no_folder); },
                    "[错误提醒] No such file or directory\n"},
        WordingCase{"no_working_folder_error", [] { return lock_refused_error(no_folder); },
                    "velkaro: No such file or directory"},
        WordingCase{"not_locked_line", [] { return lock_refused_line(not_locked); },
                    "[错误提醒] 无法锁定工作目录 /wo\\x0Ark: Read-only file system\n"},
        WordingCase{"not_locked_error", [] { return lock_refused_error(not_locked); },
                    "[错误提醒] 无法锁定工作目录 /wo\\x0Ark: Read-only file system"},
        WordingCase{"report_missing_box", [] { return report_missing_text(); }, "找不到 qv.xlsx 文件！"},
        WordingCase{"report_missing_error",
                    [] {
                        // This kind needs neither path nor detail: the text is that of
                        // report_missing_text() behind the velkaro: prefix.
                        return report_refused_error(Refusal{Refusal::Kind::ReportMissing, {}, {}});
                    },
                    "velkaro: 找不到 qv.xlsx 文件！"},
        WordingCase{"no_report_path_error",
                    [] {
                        return report_refused_error(Refusal{Refusal::Kind::NoReportPath, {}, "getcwd failed"});
                    },
                    "velkaro: getcwd failed"},
        WordingCase{"out_of_memory_message", [] { return out_of_memory_message("std::bad_alloc"); },
                    "内存或线程不足，运行已中止: std::bad_alloc"},
        WordingCase{"out_of_memory_line", [] { return out_of_memory_line("std::bad_alloc"); },
                    "[错误提醒] 内存或线程不足，运行已中止: std::bad_alloc\n"},
        WordingCase{"window_scan_done", [] { return window_scan_done_line(); },
                    "[温馨提示] 扫描完毕，点击'自动清除'开始去重。\n"},
        WordingCase{"command_line_scan_done", [] { return command_line_scan_done_line(); },
                    "[温馨提示] 扫描完毕，运行 'velkaro clean' 开始去重。\n"},
        WordingCase{"not_a_folder", [] { return not_a_folder_error("photos\t2"); },
                    "velkaro: 不是有效的文件夹: photos\\x092"},
        WordingCase{"progress_first_minute", [] { return scan_progress_status(0, 0, seconds(0)); },
                    "已处理 0/0 个文件，每秒 0.0 个，用时 00:00"},
        WordingCase{"progress_minutes", [] { return scan_progress_status(150, 400, seconds(60)); },
                    "已处理 150/400 个文件，每秒 2.5 个，用时 01:00"},
        WordingCase{"progress_hours", [] { return scan_progress_status(7322, 9000, seconds(3661)); },
                    "已处理 7322/9000 个文件，每秒 2.0 个，用时 1:01:01"},
        WordingCase{"progress_reading",
                    [] {
                        // In order: bytes read, bytes expected, whether reading is done, and the
                        // time left. The reading part follows the elapsed time, and 120 s is
                        // worded as 2 minutes.
                        return scan_progress_status(150, 400, seconds(60), Shown{gb_1_2, gb_3_4, false, seconds(120)});
                    },
                    "已处理 150/400 个文件，每秒 2.5 个，用时 01:00，已读取 1.2 GB / 约 3.4 GB，剩余约 2 分钟"},
        WordingCase{"reading_nothing_yet", [] { return reading_text(Shown{}); }, ""},
        WordingCase{"reading_before_time_left",
                    [] {
                        // With no time left given, the text ends after the two amounts.
                        return reading_text(Shown{gb_1_2, gb_3_4, false, {}});
                    },
                    "已读取 1.2 GB / 约 3.4 GB"},
        WordingCase{"reading_done",
                    [] {
                        // The true drops 约 (about) from the second amount, which is then no longer
                        // an estimate.
                        return reading_text(Shown{gb_3_4, gb_3_4, true, {}});
                    },
                    "已读取 3.4 GB / 3.4 GB"},
        // Every file so far from the cache: nothing read, and still the time left.
        WordingCase{"reading_only_time_left",
                    [] {
                        // Two zero amounts leave out the part about reading, and no separator
                        // stays before the time.
                        return reading_text(Shown{0, 0, false, seconds(40)});
                    },
                    "剩余约 40 秒"},
        WordingCase{"time_left_seconds",
                    [] {
                        // Seconds move in steps of five: 3 goes up to 5, while the 40 above stays
                        // 40.
                        return reading_text(Shown{0, 0, false, seconds(3)});
                    },
                    "剩余约 5 秒"},
        WordingCase{"time_left_last_seconds",
                    [] {
                        return reading_text(Shown{0, 0, false, seconds(53)});
                    },
                    "剩余约 55 秒"},
        WordingCase{"time_left_a_minute",
                    [] {
                        // 56 goes up to 60, worded as a minute. Rounding to the nearest five would
                        // give 55 seconds here.
                        return reading_text(Shown{0, 0, false, seconds(56)});
                    },
                    "剩余约 1 分钟"},
        WordingCase{"time_left_minutes",
                    [] {
                        // Minutes go to the nearest one: 3569 s is about 59.48 minutes, so 59.
                        return reading_text(Shown{0, 0, false, seconds(3569)});
                    },
                    "剩余约 59 分钟"},
        WordingCase{"time_left_an_hour",
                    [] {
                        // One second more makes 59.5 minutes, which rounds to 60 and is worded as
                        // an hour with no minutes part.
                        return reading_text(Shown{0, 0, false, seconds(3570)});
                    },
                    "剩余约 1 小时"},
        WordingCase{"time_left_hours",
                    [] {
                        return reading_text(Shown{0, 0, false, seconds(5400)});
                    },
                    "剩余约 1 小时 30 分钟"},
        WordingCase{"keep_in", [] { return keep_in_line("/photos/旧", 3); },
                    "[温馨提示] 优先保留 '/photos/旧' 中的文件: 3 组改为保留其中的文件\n"},
        WordingCase{"journal", [] { return journal_line("/w/velkaro-moves-1.jsonl"); },
                    "[温馨提示] 移动记录: /w/velkaro-moves-1.jsonl，可用 'velkaro restore' 把文件移回原处\n"},
        WordingCase{"journal_missing", [] { return journal_missing_line("/w/velkaro-moves-1.jsonl"); },
                    "[错误提醒] 找不到移动记录 /w/velkaro-moves-1.jsonl\n"},
        WordingCase{"closing_after_restore", [] { return closing_after_restore_line(); },
                    "[温馨提示] 窗口将在恢复结束后关闭\n"},
        WordingCase{"closing_after_move", [] { return closing_after_move_line(); },
                    "[温馨提示] 窗口关闭中：当前文件移动完成后停止清理\n"},
        WordingCase{"scanning", [] { return scanning_status(); }, "正在扫描..."},
        WordingCase{"scanned_files", [] { return scanned_files_status(1234567); }, "已完成扫描: 1234567 个文件"},
        WordingCase{"scanned_files_reading",
                    [] {
                        // 41 * 1024 bytes make 41.0 KB, and the done flag drops 约 here too.
                        return scanned_files_status(42, Shown{41 * 1024, 41 * 1024, true, {}});
                    },
                    "已完成扫描: 42 个文件，已读取 41.0 KB / 41.0 KB"},
        WordingCase{"report_not_saved", [] { return report_not_saved_status(); },
                    "扫描结果保存失败，无法进行去重操作。"},
        WordingCase{"ready_to_clean", [] { return ready_to_clean_status(); }, "扫描完成，准备进行去重操作。"},
        WordingCase{"clean_not_started", [] { return clean_not_started_status(); }, "清理未能开始"},
        WordingCase{"restore_not_started", [] { return restore_not_started_status(); }, "恢复未能开始"}),
    [](const testing::TestParamInfo<WordingCase>& info) { return std::string(info.param.name); });

}  // namespace
