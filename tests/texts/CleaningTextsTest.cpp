/*
 * Pins the exact wording of a cleaning run: each row or test builds an event or value by hand,
 * passes it to a function in velkaro::texts and compares the returned text byte for byte. The log
 * line and the status text are first checked apart, through log_line and status_text, and then
 * together through the cleaning_texts adapter, where their order counts too. The smaller wordings,
 * namely the forecast, the refusal to keep a file and the sizes, have tests of their own. No file
 * is touched, since the paths are only text inside the events. A change of wording therefore has
 * to be made here as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Utf8.h"
#include "texts/CleaningTexts.h"
#include "tests/support/CleaningEvents.h"

namespace {

using velkaro::clean::CleaningEvent;
using velkaro::clean::KeepRefusal;
using velkaro::clean::StayReason;
using Kind = CleaningEvent::Kind;

using velkaro::test::cleaning_event;
// For the kinds whose text depends on a number alone. The paths stay empty and the total stays 0,
// so it does not suit Progress or FileMoved, whose status shows count/total.
CleaningEvent counted(Kind kind, std::size_t count)
{
    return cleaning_event(kind, {}, {}, count);
}
// The detail is the last parameter of cleaning_event, so the defaults before it have to be spelled
// out to reach it. The detail ends up after the colon of the line, as in "...'/t/bak': File
// exists". The path may be empty, as it is for ReportNotDeleted.
CleaningEvent failed(Kind kind, std::string path, std::string detail)
{
    return cleaning_event(kind, std::move(path), {}, 0, 0, StayReason::None, std::move(detail));
}
// Two fixed paths serve the StayReason rows: /t/src/1/a.txt is the file that stays and
// /t/src/a.txt the one it was compared with. They differ, so a line that swapped them would not
// match. The detail matters only to reasons whose line quotes it, such as Unreadable.
CleaningEvent stays(StayReason reason, std::string detail = {})
{
    return cleaning_event(Kind::FileStays, "/t/src/1/a.txt", "/t/src/a.txt", 0, 0, reason, std::move(detail));
}

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores, as GoogleTest demands. An event can have both texts, as
// FileMoved does.
struct TextCase {
    std::string name;
    CleaningEvent event;
    std::string log;     // "" where the event has no log line
    std::string status;  // "" where it sets no status
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of TextCase. Without it a failing row would be shown as the raw bytes of the
// struct.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

// Holds no state; it exists to hand a TextCase to the test body through GetParam().
class CleaningEventText : public ::testing::TestWithParam<TextCase> {};

// Both functions are called for every row, so an empty string in a row is a check too: it fails if
// an event that should be silent starts to say something.
TEST_P(CleaningEventText, IsWordedAsTheRunAlwaysWordedIt)
{
    EXPECT_EQ(velkaro::texts::log_line(GetParam().event), GetParam().log);
    EXPECT_EQ(velkaro::texts::status_text(GetParam().event), GetParam().status);
}

// The numbers change meaning with the kind. In RowRefused the count 4 is the row, giving "第 4 行",
// while in FileMoved count 2 and total 3 give the status "2/3". RowRefused carries /t/qv.xlsx but
// its line says just qv.xlsx, and the Report rows name that file although their events carry no
// path. The log lines end in a newline and the status texts do not; Summed also opens with one,
// which leaves a blank line before the total. A new kind or reason needs a row here to be covered.
INSTANTIATE_TEST_SUITE_P(
    CleaningTexts, CleaningEventText,
    ::testing::Values(
        TextCase{"Started", cleaning_event(Kind::Started), "[温馨提示] 开始执行自动清除...\n", ""},
        TextCase{"PlannedAfresh", cleaning_event(Kind::PlannedAfresh),
                 "[温馨提示] qv.xlsx 在检索之后被改动过，已按它重新计划，检索结果中所做的选择未被采用\n", ""},
        TextCase{"RowRefused",
                 cleaning_event(Kind::RowRefused, "/t/qv.xlsx", {}, 4, 0, StayReason::None, "path 中含有 NUL 字符"),
                 "[错误提醒] 跳过 qv.xlsx 第 4 行: path 中含有 NUL 字符\n", ""},
        TextCase{"EmptyFilesLeft", counted(Kind::EmptyFilesLeft, 3), "[温馨提示] 3 个空文件保留在原处，不作处理\n", ""},
        TextCase{"BackupCopiesLeft", counted(Kind::BackupCopiesLeft, 1),
                 "[温馨提示] 备份目录中的 1 个文件保留在原处，不作处理\n", ""},
        TextCase{"HiddenSystemFilesLeft", counted(Kind::HiddenSystemFilesLeft, 2),
                 "[温馨提示] 2 个系统隐藏文件保留在原处，不作处理\n", ""},
        TextCase{"LeftByUser", counted(Kind::LeftByUser, 5), "[温馨提示] 按你的选择，5 个文件保留在原处，不作处理\n",
                 ""},
        TextCase{"Progress", cleaning_event(Kind::Progress, {}, {}, 0, 3), "", "正在处理重复文件... 0/3"},
        TextCase{"BackupFolderMade", cleaning_event(Kind::BackupFolderMade, "/t/bak"),
                 "[温馨提示] 创建备份目录: /t/bak\n", ""},
        TextCase{"BackupFolderNotMade", failed(Kind::BackupFolderNotMade, "/t/bak", "File exists"),
                 "[错误提醒] 无法创建备份目录 '/t/bak': File exists\n", ""},
        TextCase{"FileMoved", cleaning_event(Kind::FileMoved, "/t/src/x/b.txt", "/t/bak/b_1.txt", 2, 3),
                 "[温馨提示] '/t/src/x/b.txt' -> '/t/bak/b_1.txt'\n", "正在处理重复文件... 2/3"},
        TextCase{"JournalNotWritable", failed(Kind::JournalNotWritable, "/t/velkaro-moves-1.jsonl", "No space left"),
                 "[错误提醒] 无法写入移动记录 '/t/velkaro-moves-1.jsonl': No space left\n", ""},
        TextCase{"Stopped", counted(Kind::Stopped, 2), "[温馨提示] 清理已按要求停止，其余 2 个重复文件保留在原处\n",
                 ""},
        TextCase{"ReportKept", cleaning_event(Kind::ReportKept), "[温馨提示] 清理未能完成，保留 qv.xlsx\n", ""},
        TextCase{"ReportDeleted", cleaning_event(Kind::ReportDeleted), "[温馨提示] 已删除临时文件 qv.xlsx\n", ""},
        TextCase{"ReportReplaced", cleaning_event(Kind::ReportReplaced),
                 "[温馨提示] qv.xlsx 已被新的检索结果替换，保留不删\n", ""},
        TextCase{"ReportNotDeleted", failed(Kind::ReportNotDeleted, {}, "Device busy"),
                 "[温馨提示] 删除 qv.xlsx 失败: Device busy\n", ""},
        TextCase{"Finished", cleaning_event(Kind::Finished), "", "清理已结束"},
        TextCase{"Summed", counted(Kind::Summed, 3), "\n[温馨提示] 清理工作结束。共处理 3 个重复文件。\n", ""},
        TextCase{"StaysEmptied", stays(StayReason::Emptied), "[温馨提示] 跳过 '/t/src/1/a.txt': 是空文件，保留在原处\n",
                 ""},
        TextCase{"StaysSymbolicLink", stays(StayReason::SymbolicLink),
                 "[温馨提示] 跳过 '/t/src/1/a.txt': 是符号链接，移走后无法原样恢复\n", ""},
        TextCase{"StaysSameFileAsKept", stays(StayReason::SameFileAsKept),
                 "[温馨提示] 跳过 '/t/src/1/a.txt': 与保留的文件 '/t/src/a.txt' 是同一个文件\n", ""},
        TextCase{"StaysOtherNames", stays(StayReason::OtherNamesStay),
                 "[温馨提示] 跳过 '/t/src/1/a.txt': 另有硬链接留在原处，移到另一个卷需要复制，腾不出空间，未移动\n",
                 ""},
        TextCase{"StaysContentDiffers", stays(StayReason::ContentDiffers),
                 "[温馨提示] 跳过 '/t/src/1/a.txt': 内容与保留的文件 '/t/src/a.txt' 不同\n", ""},
        TextCase{"StaysChangedSinceCompared", stays(StayReason::ChangedSinceCompared),
                 "[温馨提示] 跳过 '/t/src/1/a.txt': 在比较之后被改动或替换，未移动\n", ""},
        TextCase{"StaysNotRestorable", stays(StayReason::NotRestorable, "含有 '.' 或 '..' 路径段"),
                 "[错误提醒] 未移动 '/t/src/1/a.txt': 含有 '.' 或 '..' 路径段，移走后无法恢复，保留在原处\n", ""},
        TextCase{"StaysKeptNotRestorable", stays(StayReason::KeptNotRestorable, "不是绝对路径"),
                 "[错误提醒] 未移动 '/t/src/1/a.txt': 保留的文件 '/t/src/a.txt' 不是绝对路径，无法与之比较\n", ""},
        TextCase{"StaysUnreadable", stays(StayReason::Unreadable, "Is a directory"),
                 "[错误提醒] 移动失败 '/t/src/1/a.txt': Is a directory\n", ""},
        TextCase{"StaysKeptUnreadable", stays(StayReason::KeptUnreadable, "No such file or directory"),
                 "[错误提醒] 未移动 '/t/src/1/a.txt': 保留的文件 '/t/src/a.txt' 无法读取: No such file or directory\n",
                 ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A name with control characters or bytes that are not UTF-8 is shown on one line, escaped,
// in every line that names it.
TEST(CleaningTexts, PathsAreShownAsTheUserReadsThem)
{
    // The byte E9 opens a three-byte sequence in UTF-8, but a space follows it, so it is invalid
    // and must be escaped. The newline, the byte 01 and the tab must be escaped as well, while the
    // quotes, the backslash and the valid Chinese characters must come through unchanged.
    const std::string raw = "/t/line\nbreak\x01\ttab \"quoted\" back\\slash caf\xe9 照片.jpg";
    const std::string shown = "/t/line\\x0Abreak\\x01\\x09tab \"quoted\" back\\slash caf\\xE9 照片.jpg";
    // An assertion that ends the test, because the expected lines below are built from this text
    // and would mean nothing if it were wrong.
    ASSERT_EQ(velkaro::platform::shown_path(raw), shown);
    // The odd name is the moved file here and the kept file in the next check, so both path fields
    // of an event are covered.
    EXPECT_EQ(velkaro::texts::log_line(cleaning_event(Kind::FileMoved, raw, "/t/bak/x.txt", 1, 1)),
              "[温馨提示] '" + shown + "' -> '/t/bak/x.txt'\n");
    EXPECT_EQ(velkaro::texts::log_line(cleaning_event(Kind::FileStays, "/t/a", raw, 0, 0, StayReason::SameFileAsKept)),
              "[温馨提示] 跳过 '/t/a': 与保留的文件 '" + shown + "' 是同一个文件\n");
}

// The adapter the window and the command line use: each event's line, then its status, in
// the order of the events.
TEST(CleaningTexts, AdapterGivesTheLogAndStatusInOrder)
{
    // The two sinks write to one list with a prefix each, which is what makes the order between
    // log and status visible. The lambdas hold it by reference, so it has to outlive the sink.
    std::vector<std::string> texts;
    const auto sink =
        velkaro::texts::cleaning_texts([&texts](const std::string& text) { texts.push_back("log: " + text); },
                                       [&texts](const std::string& text) { texts.push_back("status: " + text); });
    // Four events give five texts: Progress and Finished have just a status, Summed has just a log
    // line, and FileMoved gives its log line first and then its status.
    sink(cleaning_event(Kind::Progress, {}, {}, 0, 1));
    sink(cleaning_event(Kind::FileMoved, "/t/1/a", "/t/bak/a", 1, 1));
    sink(cleaning_event(Kind::Finished));
    sink(counted(Kind::Summed, 1));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"status: 正在处理重复文件... 0/1", "log: [温馨提示] '/t/1/a' -> '/t/bak/a'\n",
                                        "status: 正在处理重复文件... 1/1", "status: 清理已结束",
                                        "log: \n[温馨提示] 清理工作结束。共处理 1 个重复文件。\n"}));
}

TEST(CleaningTexts, ForecastLine)
{
    // The values are groups, files and bytes, in that order. 6002 / 1024 is about 5.86, which
    // rounds to 5.9 KB.
    EXPECT_EQ(velkaro::texts::forecast_line({2, 3, 6002}),
              "[温馨提示] 发现 2 组重复文件，可移走 3 个文件，共 5.9 KB\n");
    // Finding nothing still gives a full line with zeros, not an empty text.
    EXPECT_EQ(velkaro::texts::forecast_line({0, 0, 0}), "[温馨提示] 发现 0 组重复文件，可移走 0 个文件，共 0 B\n");
}

// The parameter is a refusal and the whole line expected for it.
class KeepRefusalText : public ::testing::TestWithParam<std::pair<KeepRefusal, std::string>> {};

// The path is the same for all rows, so the refusal alone decides the text. Unlike the log lines
// above, this one has no newline at its end.
TEST_P(KeepRefusalText, NamesTheFileAndWhy)
{
    EXPECT_EQ(velkaro::texts::keep_refusal_line("/t/a.txt", GetParam().first), GetParam().second);
}

// KeepRefusal::None must give an empty text, without even the path. No naming function is passed,
// so GoogleTest numbers these tests from 0 and a new row in the middle shifts the later numbers.
INSTANTIATE_TEST_SUITE_P(
    CleaningTexts, KeepRefusalText,
    ::testing::Values(
        std::pair{KeepRefusal::None, std::string()},
        std::pair{KeepRefusal::EmptyFile, std::string("[温馨提示] 无法保留 '/t/a.txt': 是空文件")},
        std::pair{KeepRefusal::InBackupFolder, std::string("[温馨提示] 无法保留 '/t/a.txt': 在备份目录中")},
        std::pair{KeepRefusal::HiddenSystem, std::string("[温馨提示] 无法保留 '/t/a.txt': 是系统隐藏文件")},
        std::pair{KeepRefusal::NotRestorable, std::string("[温馨提示] 无法保留 '/t/a.txt': 路径无法恢复")},
        std::pair{KeepRefusal::SymbolicLink, std::string("[温馨提示] 无法保留 '/t/a.txt': 是符号链接")},
        std::pair{KeepRefusal::Unreadable, std::string("[温馨提示] 无法保留 '/t/a.txt': 无法读取")},
        std::pair{KeepRefusal::Changed, std::string("[温馨提示] 无法保留 '/t/a.txt': 检索后已被改动")}));

TEST(CleaningTexts, SizeIsBytesThenOneDecimalOfEachUnit)
{
    // The rows sit on the edges between units. 1048575 bytes are 1023.999 KB, which would round to
    // 1024.0 KB, so the text has to move on to 1.0 MB. 5 GB and 300 MB are about 5.29 GB, shown as
    // 5.3. TB is the largest unit, so 2^50 bytes read 1024.0 TB. The ull suffixes keep the large
    // products from overflowing int.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1024 * 1024 - 1, "1.0 MB"},
        {5ull * 1024 * 1024 * 1024 + 300ull * 1024 * 1024, "5.3 GB"},
        {3ull << 40, "3.0 TB"},
        {1ull << 50, "1024.0 TB"},
    };
    // The byte count is added to the failure message, because the texts alone would not tell which
    // row failed.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(velkaro::texts::size_text(bytes), text) << bytes;
}

}  // namespace
