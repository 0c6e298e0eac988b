// The words of a restore: each of its events as the log line and status text it has
// always had, byte for byte and in their order, through the adapter the window and the
// command line use.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "texts/RestoreTexts.h"

using velkaro::clean::RestoreEvent;
using Reason = velkaro::clean::RestoreEvent::Reason;

namespace {

// What the adapter said, in order: ("log", text) or ("status", text).
using Said = std::vector<std::pair<std::string, std::string>>;

// One row of the table: an event and everything the adapter must say for it, in order.
struct RestoreTexts {
    const char* name;
    RestoreEvent event;
    Said said;
};

// GoogleTest finds this by the argument's type, so it has to stay in the struct's namespace.
// Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const RestoreTexts& row, std::ostream* out)
{
    *out << row.name;
}

// Feeds one event to a fresh adapter and collects both sinks in one list. Sharing the list is what
// makes the order between log and status checkable; two lists would lose it.
Said say(const RestoreEvent& event)
{
    Said said;
    // Both lambdas hold said by reference; the adapter is a temporary that ends with this
    // statement, before said is returned.
    velkaro::texts::restore_texts([&said](const std::string& text) { said.emplace_back("log", text); },
                                  [&said](const std::string& text) { said.emplace_back("status", text); })(event);
    return said;
}

// Folder and name go beyond ASCII, and the expected lines hold them unchanged: valid UTF-8 must
// not be escaped.
const std::string from = "/t/tree/照片/猫.jpg";
// The name differs from the original's by _1, so a text that mixed up the two paths would not
// match.
const std::string to = "/t/bak/猫_1.jpg";

RestoreEvent refused_line(Reason reason, std::string detail = {}, std::string folder = {})
{
    return RestoreEvent::line_refused(1, from, to, reason, std::move(detail), std::move(folder));
}

// The 3 passed here appears in none of the expected texts built on this, while a refused line's
// number does, as in 第 1 行.
RestoreEvent not_restored(Reason reason, std::string detail = {}, std::string folder = {})
{
    return RestoreEvent::not_restored(3, from, to, reason, std::move(detail), std::move(folder));
}

// The expected value for events that write a line and leave the status alone. Since say() records
// both sinks, an unexpected status fails such a row too.
Said log(const std::string& text)
{
    return {{"log", text}};
}

class RestoreTextsTest : public ::testing::TestWithParam<RestoreTexts> {};

TEST_P(RestoreTextsTest, EventIsItsLineAndStatus)
{
    // Whole lists are compared, so a missing, extra or swapped entry fails as well as a changed
    // word.
    EXPECT_EQ(say(GetParam().event), GetParam().said);
}

// The last argument names each test after its row, as in
// Events/RestoreTextsTest.EventIsItsLineAndStatus/Started, so names must be unique and hold only
// letters, digits and underscores. OriginalWithANul passes a length because a plain literal would
// end at the NUL: 13 bytes before it, the NUL and 11 after it make 25. Control bytes are expected
// as a backslash, x and two upper-case hex digits, so byte 0x1B becomes \x1B. In Restored the
// count reaches the status only, and Finished is the one row where the status precedes the log.
INSTANTIATE_TEST_SUITE_P(
    Events, RestoreTextsTest,
    ::testing::Values(
        RestoreTexts{"Started",
                     RestoreEvent::started("/w/velkaro-moves-20240301-101010.jsonl"),
                     {{"log", "[温馨提示] 开始恢复: /w/velkaro-moves-20240301-101010.jsonl\n"},
                      {"status", "正在恢复... 已恢复 0 个文件"}}},
        RestoreTexts{"ReadInterrupted", RestoreEvent::read_interrupted("/w/j.jsonl", "Input/output error"),
                     log("[错误提醒] 读取 /w/j.jsonl 中断: Input/output error\n")},
        RestoreTexts{"Stopped", RestoreEvent::stopped(1), log("[温馨提示] 恢复已按要求停止，其余 1 条记录未处理\n")},
        // The status says the end before the summary closes the log.
        RestoreTexts{"Finished",
                     RestoreEvent::finished(2, 1),
                     {{"status", "恢复已结束"}, {"log", "\n[温馨提示] 恢复结束。共恢复 2 个文件，1 个未恢复。\n"}}},
        RestoreTexts{"LineUnrecognised", RestoreEvent::line_unrecognised(5, "不是有效的 JSON 对象"),
                     log("[错误提醒] 第 5 行无法识别: 不是有效的 JSON 对象\n")},
        RestoreTexts{"LineTooLong", RestoreEvent::line_too_long(2),
                     log("[错误提醒] 第 2 行被拒绝: 超过 65536 字节，不是移动记录\n")},
        RestoreTexts{"OriginalNotPlain",
                     RestoreEvent::line_refused(1, "tree/a.txt", to, Reason::OriginalNotPlain, "不是绝对路径"),
                     log("[错误提醒] 第 1 行被拒绝: 原路径 'tree/a.txt' 不是绝对路径\n")},
        RestoreTexts{"OriginalWithANul",
                     RestoreEvent::line_refused(1, std::string("/t/tree/a.txt\0/../../made", 25), to,
                                                Reason::OriginalNotPlain, "含有空字符"),
                     log("[错误提醒] 第 1 行被拒绝: 原路径 '/t/tree/a.txt\\x00/../../made' 含有空字符\n")},
        RestoreTexts{"BackupNotPlain",
                     RestoreEvent::line_refused(7, from, "/t/bak/../elsewhere/a.txt", Reason::BackupNotPlain,
                                                "含有 '.' 或 '..' 路径段"),
                     log("[错误提醒] 第 7 行被拒绝: 备份文件 '/t/bak/../elsewhere/a.txt' 含有 '.' 或 '..' 路径段\n")},
        RestoreTexts{"BackupOutsideBakFolder", refused_line(Reason::BackupOutsideBakFolder),
                     log("[错误提醒] 第 1 行被拒绝: 备份文件 '/t/bak/猫_1.jpg' "
                         "不是直接位于驱动器根目录下备份目录 bak 中的文件\n")},
        RestoreTexts{"LinkOnTheWay", refused_line(Reason::LinkOnTheWay, {}, "/t/tree/link"),
                     log("[错误提醒] 第 1 行被拒绝: 原路径上的文件夹 '/t/tree/link' 是符号链接或联接点\n")},
        RestoreTexts{"BackupIsLink", refused_line(Reason::BackupIsLink),
                     log("[错误提醒] 第 1 行被拒绝: 备份文件 '/t/bak/猫_1.jpg' 是符号链接，不是普通文件\n")},
        RestoreTexts{"OriginalNotInspectable", not_restored(Reason::OriginalNotInspectable, "Permission denied"),
                     log("[错误提醒] 未恢复 '/t/tree/照片/猫.jpg': 无法查看原路径: Permission denied\n")},
        RestoreTexts{"OriginalTaken", not_restored(Reason::OriginalTaken),
                     log("[错误提醒] 未恢复 '/t/tree/照片/猫.jpg': 原路径已被占用\n")},
        RestoreTexts{"BackupMissing", not_restored(Reason::BackupMissing),
                     log("[错误提醒] 未恢复 '/t/tree/照片/猫.jpg': 备份文件 '/t/bak/猫_1.jpg' 已不存在\n")},
        RestoreTexts{
            "BackupUnreadable", not_restored(Reason::BackupUnreadable, "Is a directory"),
            log("[错误提醒] 未恢复 '/t/tree/照片/猫.jpg': 备份文件 '/t/bak/猫_1.jpg' 无法读取: Is a directory\n")},
        RestoreTexts{"FolderNotMade", not_restored(Reason::FolderNotMade, "Not a directory", "/t/tree/照片"),
                     log("[错误提醒] 未恢复 '/t/tree/照片/猫.jpg': 无法创建目录 '/t/tree/照片': Not a directory\n")},
        RestoreTexts{"MoveFailed", not_restored(Reason::MoveFailed, "No space left on device"),
                     log("[错误提醒] 未恢复 '/t/tree/照片/猫.jpg': 移动失败: No space left on device\n")},
        RestoreTexts{"TornLastLine", RestoreEvent::torn_last_line(7),
                     log("[温馨提示] 日志的最后一行（第 7 行）不完整，没有记下任何移动，已忽略\n")},
        RestoreTexts{
            "TimeNotSet", RestoreEvent::time_not_set(2, from, to, "Operation not permitted"),
            log("[错误提醒] '/t/tree/照片/猫.jpg' 已恢复，但无法设回记录的修改时间: Operation not permitted\n")},
        RestoreTexts{"AlreadyInPlace", RestoreEvent::already_in_place(2, from, to),
                     log("[温馨提示] '/t/tree/照片/猫.jpg' 仍在原处，无需恢复\n")},
        RestoreTexts{
            "FolderCreated",
            RestoreEvent::folder_created(1, "/t/tree/gone/deeper/a.txt", "/t/bak/a.txt", "/t/tree/gone/deeper"),
            log("[温馨提示] 创建目录: /t/tree/gone/deeper\n")},
        RestoreTexts{"Restored",
                     RestoreEvent::restored(2, from, to, 2),
                     {{"log", "[温馨提示] 已恢复 '/t/bak/猫_1.jpg' -> '/t/tree/照片/猫.jpg'\n"},
                      {"status", "正在恢复... 已恢复 2 个文件"}}},
        RestoreTexts{"RestoredThoughChangedAfterItsMove",
                     RestoreEvent::restored_changed(2, from, to, 2),
                     {{"log", "[温馨提示] 已恢复 '/t/bak/猫_1.jpg' -> '/t/tree/照片/猫.jpg'，"
                              "备份在移走后被改动过，恢复的是改动后的内容\n"},
                      {"status", "正在恢复... 已恢复 2 个文件"}}},
        // A journal may hold any bytes: a path cannot break its line or steer the terminal.
        RestoreTexts{"RestoredFromAnOddName",
                     RestoreEvent::restored(1, "/t/a\nb\x1b.txt", "/t/bak/a\nb\x1b.txt", 1),
                     {{"log", "[温馨提示] 已恢复 '/t/bak/a\\x0Ab\\x1B.txt' -> '/t/a\\x0Ab\\x1B.txt'\n"},
                      {"status", "正在恢复... 已恢复 1 个文件"}}}),
    [](const ::testing::TestParamInfo<RestoreTexts>& info) { return std::string(info.param.name); });

// A front end that shows no status (the drills) gives no status sink.
TEST(RestoreTexts, WithoutAStatusSinkOnlyTheLogIsSaid)
{
    // This vector hides the helper log() inside the test.
    std::vector<std::string> log;
    const auto said = velkaro::texts::restore_texts([&log](const std::string& text) { log.push_back(text); }, {});
    // Both events have a status half in the table above, so they are ones that would reach the
    // absent sink.
    said(RestoreEvent::restored(1, from, to, 1));
    said(RestoreEvent::finished(1, 0));
    // Exactly two entries: each event loses its status and keeps its log line. A count of 0 is
    // still written out.
    EXPECT_EQ(log, (std::vector<std::string>{"[温馨提示] 已恢复 '/t/bak/猫_1.jpg' -> '/t/tree/照片/猫.jpg'\n",
                                             "\n[温馨提示] 恢复结束。共恢复 1 个文件，0 个未恢复。\n"}));
}

}  // namespace
