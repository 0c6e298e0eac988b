// What the scan's fingerprint cache takes from the platform: the change time, which must move
// on every change a digest could miss, and the folder where the cache lives, which must be
// the user's own and no one else's.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CacheFolder.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = velkaro::platform;
using velkaro::test::read_file;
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
        EXPECT_NE(folder->rfind("relative", 0), 0u);
        EXPECT_TRUE(velkaro::test::fs_path(*folder).is_absolute()) << *folder;
        EXPECT_EQ(folder->substr(folder->size() - 8), std::string(separator) + "velkaro");
    }
}

#ifdef _WIN32
// %LOCALAPPDATA% or the cache folder in the place of a reparse point could lead anywhere.
// A Windows program under Wine cannot make one; scripts/test-windows.sh gives a Unix link
// to a folder, which Wine shows as one.
TEST(CacheFolder, IsMadeInLocalAppDataAndReachedThroughNoReparsePoint)
{
    TempFolder local;
    {
        const CacheHomeVariable variable(local.path());
        const auto folder = platform::user_cache_folder();
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        platform::CacheFolder place;
        const auto opened = place.open(*folder);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        EXPECT_TRUE(platform::is_folder(*folder));
        EXPECT_TRUE(place.prepare_file("fingerprints.db", true).has_value());
        fs::create_directory(local.fs() / "velkaro" / "fingerprints.db-wal");
        const auto folder_in_place = place.prepare_file("fingerprints.db-wal", false);
        ASSERT_FALSE(folder_in_place.has_value());
        EXPECT_NE(folder_in_place.error().message.find("is not a regular file"), std::string::npos);
    }
    const char* links = std::getenv("VELKARO_TEST_UNIX_FOLDER_LINKS");
    if (links == nullptr) GTEST_SKIP() << "no link to a folder to try";
    const std::string link = std::string(links) + "\\link";
    for (const bool link_is_local_app_data : {true, false}) {
        SCOPED_TRACE(link_is_local_app_data ? "%LOCALAPPDATA% a reparse point" : "the cache folder a reparse point");
        const CacheHomeVariable variable(link);
        const auto found = platform::user_cache_folder();
        ASSERT_TRUE(found.has_value()) << found.error().message;
        platform::CacheFolder place;
        const auto opened = place.open(link_is_local_app_data ? *found : link);
        ASSERT_FALSE(opened.has_value());
        EXPECT_NE(opened.error().message.find("is a link (a reparse point)"), std::string::npos)
            << opened.error().message;
        EXPECT_FALSE(platform::entry_exists(link + "\\velkaro"));
    }
}
#endif

#ifndef _WIN32
// Who owns the cache, case by case: each builds a tree in a temporary folder (HOME is its
// "home"), then finds and opens the cache folder and readies its files as a scan does, in
// a child process run as root or as the user nobody (what setpriv --reuid=nobody
// --regid=nogroup --clear-groups gives), with umask 0, so that every mode seen is the code's
// own. A usable cache adds nothing to the tree but its folder, the folders above it that
// were missing and its database; a refused one adds nothing at all.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

void own(const fs::path& path, uid_t owner)
{
    ASSERT_EQ(::lchown(path.c_str(), owner, owner == 0 ? 0 : nogroup), 0) << path;
}
void link_to(const char* target, const fs::path& at, uid_t owner = 0)
{
    fs::create_symlink(target, at);
    own(at, owner);
}
void set_mode(const fs::path& path, mode_t mode)
{
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}
// home/.cache/velkaro as an earlier scan of root's left it.
fs::path earlier_cache(const fs::path& top)
{
    fs::create_directories(top / "home/.cache/velkaro");
    set_mode(top / "home/.cache/velkaro", 0700);
    return top / "home/.cache/velkaro";
}
fs::path earlier_database(const fs::path& top, mode_t mode = 0600)
{
    const fs::path database = earlier_cache(top) / "fingerprints.db";
    write_file(database.string(), "");
    set_mode(database, mode);
    return database;
}

struct OwnershipCase {
    const char* name;
    void (*arrange)(const fs::path& top);
    const char* cache_home;  // XDG_CACHE_HOME in the tree, or none
    bool as_nobody;
    // Where the cache is, in the tree; "~" for the runner's home by the user database
    // (only found, not opened: that is the machine's own). None where it is refused.
    const char* folder;
    const char* refusal;  // a part of the one line that says why not
};

std::ostream& operator<<(std::ostream& out, const OwnershipCase& row)
{
    return out << row.name;
}

const OwnershipCase ownership_cases[] = {
    {"UsersOwnHome", [](const fs::path&) {}, nullptr, false, "home/.cache/velkaro", nullptr},
    {"RootWithAnotherUsersHome", [](const fs::path& top) { own(top / "home", nobody); }, nullptr, false, "~", nullptr},
    {"AnotherUsersCacheHome",
     [](const fs::path& top) {
         fs::create_directory(top / "xdg");
         own(top / "xdg", nobody);
     },
     "xdg", false, "home/.cache/velkaro", nullptr},
    {"MissingCacheHomeMadeInTheUsersFolder", [](const fs::path&) {}, "own/cache", false, "own/cache/velkaro", nullptr},
    {"CacheHomeThroughTheUsersLink", [](const fs::path& top) { link_to("elsewhere", top / "xdg"); }, "xdg", false,
     "elsewhere/velkaro", nullptr},
    {"CacheHomeThroughAnotherUsersLink", [](const fs::path& top) { link_to("elsewhere", top / "xdg", nobody); }, "xdg",
     false, "home/.cache/velkaro", nullptr},
    {"LinkAtDotCache", [](const fs::path& top) { link_to("../elsewhere", top / "home/.cache"); }, nullptr, false,
     nullptr, "/home/.cache' is a symbolic link"},
    {"LinkAtCacheFolder",
     [](const fs::path& top) {
         fs::create_directory(top / "home/.cache");
         link_to("../../elsewhere", top / "home/.cache/velkaro");
     },
     nullptr, false, nullptr, "/velkaro' is a symbolic link"},
    {"LinkAtDatabase",
     [](const fs::path& top) { link_to("../../../elsewhere/other.db", earlier_cache(top) / "fingerprints.db"); },
     nullptr, false, nullptr, "/fingerprints.db' is a symbolic link"},
    {"LinkAtWriteAheadLog",
     [](const fs::path& top) { link_to("../../../elsewhere/other.db", earlier_database(top).string() + "-wal"); },
     nullptr, false, nullptr, "/fingerprints.db-wal' is a symbolic link"},
    {"CacheFolderOfAnotherUser", [](const fs::path& top) { own(earlier_cache(top), nobody); }, nullptr, false, nullptr,
     "/velkaro' belongs to another user"},
    {"DatabaseOfAnotherUser", [](const fs::path& top) { own(earlier_database(top), nobody); }, nullptr, false, nullptr,
     "/fingerprints.db' belongs to another user"},
    {"CacheFolderOthersMayWrite", [](const fs::path& top) { set_mode(earlier_cache(top), 0777); }, nullptr, false,
     nullptr, "/velkaro' can be written by other users"},
    {"DatabaseOthersMayWrite", [](const fs::path& top) { earlier_database(top, 0666); }, nullptr, false, nullptr,
     "/fingerprints.db' can be written by other users"},
    {"DatabaseWithAHardLink",
     [](const fs::path& top) { fs::create_hard_link(earlier_database(top), top / "elsewhere/copy"); }, nullptr, false,
     nullptr, "/fingerprints.db' has another name"},
    // As an earlier version left them: readable by others, though inside a private folder.
    {"ReadableFilesAreMadePrivate",
     [](const fs::path& top) {
         const fs::path database = earlier_database(top, 0644);
         set_mode(database.parent_path(), 0755);
         write_file(database.string() + "-shm", "");
         set_mode(database.string() + "-shm", 0644);
     },
     nullptr, false, "home/.cache/velkaro", nullptr},
    {"NobodysOwnHome", [](const fs::path& top) { own(top / "home", nobody); }, nullptr, true, "home/.cache/velkaro",
     nullptr},
    // What a scan of root's with nobody's HOME used to leave there.
    {"NobodysCacheHomeMadeByRoot",
     [](const fs::path& top) {
         own(top / "home", nobody);
         fs::create_directory(top / "home/.cache");
     },
     nullptr, true, nullptr, "/home/.cache' belongs to another user"},
    // nobody's home by the user database, /nonexistent, is not there either: no cache.
    {"NobodyWithRootsHome", [](const fs::path&) {}, nullptr, true, nullptr, "/home' belongs to another user; '"},
};

class CacheOwnership : public testing::TestWithParam<OwnershipCase> {};

// What stands in the tree: each entry's owner and mode, links not followed.
std::map<fs::path, std::pair<uid_t, mode_t>> entries_of(const fs::path& top)
{
    std::map<fs::path, std::pair<uid_t, mode_t>> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        struct stat status {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
        entries[entry.path()] = {status.st_uid, status.st_mode & 07777};
    }
    return entries;
}

// Runs in a child process: "folder: PATH" or "refused: WHY".
std::string find_and_open_cache(const fs::path& top, const OwnershipCase& row)
{
    ::setenv("HOME", (top / "home").c_str(), 1);
    if (row.cache_home != nullptr) {
        ::setenv("XDG_CACHE_HOME", (top / row.cache_home).c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    ::umask(0);
    if (row.as_nobody
        && (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)) {
        return "cannot become nobody";
    }
    const auto folder = platform::user_cache_folder();
    if (!folder) return "refused: " + folder.error().message;
    if (std::string(row.folder != nullptr ? row.folder : "") == "~") return "folder: " + *folder;
    platform::CacheFolder place;
    if (const auto opened = place.open(*folder); !opened) return "refused: " + opened.error().message;
    for (const std::string name : {"fingerprints.db", "fingerprints.db-wal", "fingerprints.db-shm"}) {
        const auto ready = place.prepare_file(name, name == "fingerprints.db");
        if (!ready) return "refused: " + ready.error().message;
    }
    return "folder: " + place.path();
}

std::string in_child(const std::function<std::string()>& run)
{
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const std::string said = run();
        (void)!::write(ends[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char block[4096];
    for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;)
        said.append(block, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

TEST_P(CacheOwnership, IsTheRunningUsersAlone)
{
    if (::geteuid() != 0) GTEST_SKIP() << "builds trees of other users' files: run as root";
    const OwnershipCase& row = GetParam();
    TempFolder tmp;
    const fs::path top = fs::canonical(tmp.fs());
    fs::permissions(top, fs::perms(0755));
    fs::create_directory(top / "home");
    fs::create_directory(top / "elsewhere");
    write_file((top / "elsewhere/other.db").string(), "another program's database");
    row.arrange(top);
    if (HasFatalFailure()) return;
    const auto before = entries_of(top);

    const std::string said = in_child([&] { return find_and_open_cache(top, row); });

    const auto after = entries_of(top);
    std::vector<fs::path> added;
    for (const auto& [path, owner_and_mode] : after)
        if (before.count(path) == 0) added.push_back(path);
    EXPECT_EQ(read_file((top / "elsewhere/other.db").string()), "another program's database");
    const uid_t runner = row.as_nobody ? nobody : 0;
    if (row.folder == nullptr) {
        EXPECT_EQ(said.rfind("refused: ", 0), 0u) << said;
        EXPECT_NE(said.find(row.refusal), std::string::npos) << said;
        EXPECT_EQ(added, std::vector<fs::path>()) << "a refused cache leaves the tree as it was";
        return;
    }
    if (std::string(row.folder) == "~") {
        const struct passwd* entry = ::getpwuid(runner);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(said, "folder: " + fs::canonical(entry->pw_dir).string() + "/.cache/velkaro");
        EXPECT_EQ(added, std::vector<fs::path>()) << "nothing made in another user's home";
        return;
    }
    const fs::path folder = top / row.folder;
    ASSERT_EQ(said, "folder: " + folder.string());
    // The folder, the folders above it that were missing and the database: the runner's, private.
    EXPECT_EQ(after.count(folder / "fingerprints.db"), 1u);
    for (const fs::path& path : added) {
        const bool above_it = folder.string().rfind(path.string() + "/", 0) == 0;
        EXPECT_TRUE(path == folder || path == folder / "fingerprints.db" || above_it) << path << " made";
    }
    for (const fs::path& path : {folder, folder / "fingerprints.db", folder / "fingerprints.db-shm"}) {
        if (after.count(path) == 0 && path.extension() == ".db-shm") continue;
        const mode_t mode = fs::is_directory(path) ? 0700 : 0600;
        EXPECT_EQ(after.at(path), std::make_pair(runner, mode)) << path;
    }
    for (const fs::path& path : added) {
        EXPECT_EQ(after.at(path), std::make_pair(runner, mode_t{fs::is_directory(path) ? 0700u : 0600u})) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheOwnership, testing::ValuesIn(ownership_cases),
                         [](const testing::TestParamInfo<OwnershipCase>& info) {
                             return std::string(info.param.name);
                         });
#endif

}  // namespace
