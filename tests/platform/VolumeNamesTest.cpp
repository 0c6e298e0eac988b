// What a folder's volume takes for a name: its limit in its own unit, a name tried by
// making it, and another entry's name that the system takes for a name of the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/FileSystem.h"
#include "platform/NameLimit.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = velkaro::platform;
using platform::NameLimit;
using platform::NameTrial;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// Where names count bytes on the host: everywhere but a Windows volume of its own (under
// Wine, every drive is a Linux folder).
bool host_counts_bytes()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return true;
#endif
}

std::set<std::string> names_in(const TempFolder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.fs())) {
        names.insert(velkaro::test::utf8_path(entry.path().filename()));
    }
    return names;
}

TEST(VolumeNames, LimitIsTheVolumesAlsoForAFolderNotMadeYet)
{
    TempFolder tmp;
    const NameLimit limit = platform::name_limit(tmp.path());
#ifdef _WIN32
    EXPECT_EQ(limit.unit, NameLimit::Unit::Utf16Units);
#else
    EXPECT_EQ(limit.unit, NameLimit::Unit::Bytes);
#endif
    EXPECT_GT(limit.longest, 0u);
    const NameLimit below = platform::name_limit(tmp / "not/made/yet");
    EXPECT_EQ(below.unit, limit.unit);
    EXPECT_EQ(below.longest, limit.longest);
}

struct TrialCase {
    const char* name;
    std::string file_name;
    NameTrial where_bytes_count;  // a Linux folder, also served as a drive
    NameTrial on_windows_volume;
};

void PrintTo(const TrialCase& c, std::ostream* out)
{
    *out << c.name;
}

class NameTrialTable : public ::testing::TestWithParam<TrialCase> {};

// A tried name leaves nothing behind, and a taken one is left as it was.
TEST_P(NameTrialTable, TriesTheNameAndLeavesNothing)
{
    const TrialCase& c = GetParam();
    TempFolder tmp;
    write_file(tmp / "taken.txt", "old");
    const std::set<std::string> before = names_in(tmp);
    EXPECT_EQ(platform::try_new_name(tmp / c.file_name),
              host_counts_bytes() ? c.where_bytes_count : c.on_windows_volume);
    EXPECT_EQ(names_in(tmp), before);
    EXPECT_EQ(read_file(tmp / "taken.txt"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    VolumeNames, NameTrialTable,
    ::testing::Values(
        TrialCase{"ShortName", "a.txt", NameTrial::Made, NameTrial::Made},
        TrialCase{"ChineseOf255Bytes", repeated("名", 85), NameTrial::Made, NameTrial::Made},
        // 257 bytes, 87 UTF-16 units: Wine refuses it as not found.
        TrialCase{"ChineseWithNumberPast255Bytes", repeated("名", 85) + "_1", NameTrial::Refused, NameTrial::Made},
        // 258 bytes: Wine makes it shortened by a character, which is not the name asked.
        TrialCase{"ChinesePast255BytesShortenedByWine", repeated("名", 86), NameTrial::Refused, NameTrial::Made},
        TrialCase{"Taken", "taken.txt", NameTrial::Failed, NameTrial::Failed}),
    [](const ::testing::TestParamInfo<TrialCase>& info) { return info.param.name; });

// Two names that differ only in letter case: a Linux program tells them apart; under Wine
// the system takes one for the other, so that the one that leaves could not come back.
TEST(VolumeNames, TwinOnlyWhereTheSystemTakesOneNameForTheOther)
{
#ifdef _WIN32
    // A Windows program under Wine cannot make both; the test script lays them out.
    const char* twins = std::getenv("VELKARO_TEST_CASE_TWINS");
    if (twins == nullptr) GTEST_SKIP() << "no folder with names that differ only in letter case here";
    const std::string folder = twins;
    EXPECT_EQ(platform::name_twin(folder + "\\photo.jpg"), "Photo.jpg");
    EXPECT_EQ(platform::name_twin(folder + "\\Photo.jpg"), "photo.jpg");
    EXPECT_EQ(platform::name_twin(folder + "\\other.jpg"), "");
#else
    TempFolder tmp;
    write_file(tmp / "Photo.jpg", "a");
    write_file(tmp / "photo.jpg", "a");
    EXPECT_EQ(platform::name_twin(tmp / "photo.jpg"), "");
#endif
}

}  // namespace
