// What the scan's fingerprint cache takes from the platform: the change time, which must move
// on every change a digest could miss, and the folder where the cache lives.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = velkaro::platform;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

// One way to alter the file. The change receives the path and the modification time the test had
// set, so that a row can put it back; modified_moves tells whether that time should differ
// afterwards. A moved change time and an equal size are expected of every row.
struct ChangeCase {
    const char* name;
    std::function<void(const fs::path& file, fs::file_time_type modified)> change;
    bool modified_moves;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its row's name
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ChangeCase& row)
{
    return out << row.name;
}

class ChangeTime : public testing::TestWithParam<ChangeCase> {};

// Both ways a status is taken, by path and through the open file the scan reads.
std::vector<platform::FileStatus> statuses_of(const std::string& path)
{
    // The result holds the status by path first and the one of the open file second, or nothing
    // when either failed, so a caller must check for two elements before it indexes. The
    // expectations only report; the return below is what keeps a failed result from being
    // dereferenced.
    const auto by_path = platform::file_status(path);
    EXPECT_TRUE(by_path.has_value()) << by_path.error().message;
    platform::InputFile opened;
    const auto open = opened.open(path);
    EXPECT_TRUE(open.has_value()) << open.error().message;
    if (!by_path || !open) return {};
    return {*by_path, opened.status()};
}

// Takes both statuses, applies the row's change and takes them again, then compares each way with
// its own earlier result.
TEST_P(ChangeTime, MovesWithEveryChangeOfTheFile)
{
    TempFolder tree;
    const std::string file = tree / "photo.jpg";
    write_file(file, "first content");
    // A whole second an hour ago: every C runtime sets that exactly, so putting it back is exact.
    const fs::file_time_type modified =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(tree.fs() / "photo.jpg")) - std::chrono::hours(1);
    // An hour in the past also makes the plain write easy to see: it sets the modification time to
    // the present, far from this one however coarse the clock.
    fs::last_write_time(tree.fs() / "photo.jpg", modified);
    const std::vector<platform::FileStatus> before = statuses_of(file);
    ASSERT_EQ(before.size(), 2u);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const platform::FileStatus& status : before) {
        // The modification time now lies about 3600 seconds back, so a tolerance of 120 tells a
        // real change time from a modification time reported in its place.
        EXPECT_NEAR(static_cast<double>(status.changed), static_cast<double>(now), 120.0);
        EXPECT_GE(status.changed_nanoseconds, 0);
        EXPECT_LT(status.changed_nanoseconds, 1000000000);
    }
    // Nothing touched the file between the two statuses, so both ways must agree to the
    // nanosecond.
    EXPECT_EQ(before[0].changed, before[1].changed);
    EXPECT_EQ(before[0].changed_nanoseconds, before[1].changed_nanoseconds);

    // Beyond the granularity of the coarsest clock a file system keeps change times by.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    GetParam().change(tree.fs() / "photo.jpg", modified);

    const std::vector<platform::FileStatus> after = statuses_of(file);
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "file_status" : "InputFile");
        EXPECT_EQ(after[way].modified != before[way].modified, GetParam().modified_moves);
        // Either part may show the move: a change 50 ms later within the same second, say from
        // 100.20 to 100.25, alters the nanoseconds alone.
        EXPECT_TRUE(after[way].changed != before[way].changed
                    || after[way].changed_nanoseconds != before[way].changed_nanoseconds)
            << "changed stayed at " << before[way].changed << "." << before[way].changed_nanoseconds;
        // "first content" and "other content" are both 13 bytes long, so the size gives no hint of
        // the rewrite.
        EXPECT_EQ(after[way].size, before[way].size);
    }
    // Undoes the read-only row, because Windows can refuse to delete a file without write
    // permission.
    fs::permissions(tree.fs() / "photo.jpg", fs::perms::owner_write, fs::perm_options::add);
}

// The rows differ in what else gives the change away. A plain write also moves the modification
// time; the other two leave it as it was, so of the values compared here only the change time
// reveals them.
INSTANTIATE_TEST_SUITE_P(FileStatus, ChangeTime,
                         testing::Values(ChangeCase{"write",
                                                    [](const fs::path& file, fs::file_time_type) {
                                                        write_file(file.u8string(), "other content");
                                                    },
                                                    true},
                                         ChangeCase{"rewrite with the modification time put back",
                                                    [](const fs::path& file, fs::file_time_type modified) {
                                                        write_file(file.u8string(), "other content");
                                                        // Setting the modification time is itself a change
                                                        // of the file's status, so it moves the change time
                                                        // rather than hiding the write.
                                                        fs::last_write_time(file, modified);
                                                    },
                                                    false},
                                         ChangeCase{"made read-only",
                                                    [](const fs::path& file, fs::file_time_type) {
                                                        // Touches the permissions alone; the content and its
                                                        // modification time stay as they are.
                                                        fs::permissions(file,
                                                                        fs::perms::owner_write | fs::perms::group_write
                                                                            | fs::perms::others_write,
                                                                        fs::perm_options::remove);
                                                    },
                                                    false}),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "made read-only" becomes "made_read_only". The cast is needed
                             // because isalnum() is undefined for negative values, which a plain
                             // char can hold.
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

#ifdef _WIN32
constexpr const char* cache_home_variable = "LOCALAPPDATA";
constexpr const char* separator = "\\";
#else
constexpr const char* cache_home_variable = "XDG_CACHE_HOME";
constexpr const char* separator = "/";
#endif

// Sets the variable for one test and puts the old value back after it.
class CacheHomeVariable {
public:
    explicit CacheHomeVariable(const std::string& value)
    {
        // Copied into a string before the variable is changed, as the pointer from getenv() need
        // not stay valid after that.
        if (const char* old = std::getenv(cache_home_variable)) old_ = old;
        set(value);
    }
    // A variable that was not set before is passed on as an empty text, which set() turns into a
    // removal.
    ~CacheHomeVariable() { set(old_ ? *old_ : std::string()); }

private:
    static void set(const std::string& value)
    {
#ifdef _WIN32
        _putenv_s(cache_home_variable, value.c_str());  // an empty value removes it
#else
        // Removes the variable on an empty value, so that both platforms behave alike.
        if (value.empty()) {
            ::unsetenv(cache_home_variable);
        } else {
            ::setenv(cache_home_variable, value.c_str(), 1);
        }
#endif
    }
    // Without a value when the variable was not set at construction.
    std::optional<std::string> old_;
};

// Each block keeps its variable in a scope of its own, so the first value is undone before the
// second is set.
TEST(UserCacheFolder, IsTheVelkaroFolderInTheUsersCacheHome)
{
    TempFolder home;
    {
        const CacheHomeVariable variable(home.path());
        const auto folder = platform::user_cache_folder();
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        EXPECT_EQ(*folder, home.path() + separator + "velkaro");
        EXPECT_FALSE(platform::entry_exists(*folder)) << "made where it was only asked for";
    }
    {
        // A relative value would follow the working directory: the system's own folder is taken.
        const CacheHomeVariable variable("relative");
        const auto folder = platform::user_cache_folder();
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        // rfind() with position 0 can match only at the very start, so a result of 0 would mean
        // the folder begins with the relative value.
        EXPECT_NE(folder->rfind("relative", 0), 0u);
        EXPECT_TRUE(velkaro::test::fs_path(*folder).is_absolute()) << *folder;
        // The last 8 characters are the separator and the seven letters of the folder name.
        EXPECT_EQ(folder->substr(folder->size() - 8), std::string(separator) + "velkaro");
    }
}

}  // namespace
