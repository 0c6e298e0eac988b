// The platform layer on real drive letters: backup folders at a drive root, moves between
// drives, long and Chinese paths, hidden entries, folder links and file times.
// It writes only to the two scratch drives named by VELKARO_TEST_DRIVE_D and
// VELKARO_TEST_DRIVE_E (scripts/test-windows.sh maps them to temporary folders under Wine);
// without them every case is skipped, so that no one's real D:\bak is ever touched.

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "clean/BackupFolder.h"
#include "clean/BackupMove.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/NoFollowFolder.h"
#include "platform/PathRules.h"
#include "platform/PinnedFile.h"
#include "platform/ResolvedFolder.h"
#include "platform/TrashFolders.h"
#include "tests/platform/Listing.h"
#include "tests/platform/SameFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = velkaro::platform;
using platform::EntryKind;
using platform::PathRules;
using velkaro::clean::BackupMove;
using velkaro::ErrorCode;
using velkaro::test::fs_path;
using velkaro::test::listing_of;
using velkaro::test::read_file;
using velkaro::test::same_file;
using velkaro::test::write_file;

namespace {

// Paths travel through these tests as UTF-8 strings and are turned into UTF-16 here, just before a
// wide Win32 call. Neither the long-path prefix nor any other rewriting is added; long_form and
// literal do that on top of this result.
std::wstring wide(const std::string& utf8_path)
{
    return fs_path(utf8_path).wstring();
}

// Detected by an export that Wine adds to its ntdll.dll and Windows does not have. Tests use the
// answer where a Unix file system under Wine cannot store what Windows stores, such as creation
// times and access lists.
bool running_under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A variable that is set but empty counts as unset, so that an empty drive name cannot turn into
// paths such as \bak on whatever drive is current.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// The name joins the process id and a random number below 1000000000. The clock is mixed into the
// seed so that runs still differ where random_device gives the same value each time. TearDown
// deletes by this prefix in the shared backup folder, so two runs at once must not share a name.
std::string unique_name()
{
    std::mt19937_64 random(std::random_device{}()
                           ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return "velkaro-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random() % 1000000000);
}

// Fills the content with bytes that depend on their position, so that a copy with blocks missing,
// repeated or swapped compares unequal.
std::string varied_content(std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // i * 31 alone repeats after 256 bytes, which would make blocks of 4096 bytes identical; i
        // / 1000 shifts the pattern slowly. At i = 0 the byte is 0, while at i = 4096 the product
        // is again 0 modulo 256 but the quotient adds 4.
        content[i] = static_cast<char>(i * 31 + i / 1000);
    }
    return content;
}

// Seconds since 1970 (with a fraction in 100 ns ticks) as a Windows file time.
FILETIME file_time(std::int64_t unix_seconds, std::int64_t extra_ticks = 0)
{
    // 11644473600 is the number of seconds from 1601 to 1970. Adding it before the cast keeps
    // times before 1970 positive: -144676800 becomes 11499796800 seconds, then 114997968000000000
    // ticks. An extra_ticks of 5000000 is half a second.
    const std::uint64_t ticks = static_cast<std::uint64_t>((unix_seconds + 11644473600LL) * 10000000LL + extra_ticks);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Sets creation and modification time and leaves the access time alone, which is what the null
// argument to SetFileTime means. Returns false when the file cannot be opened or the times are
// refused, so callers assert on it before trusting later comparisons.
bool set_file_times(const std::string& path, const FILETIME& created, const FILETIME& modified)
{
    // Asking for attribute access alone is enough to set times and also works on a read-only file;
    // the backup flag lets the same call open a folder.
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool set = SetFileTime(file, &created, nullptr, &modified) != 0;
    CloseHandle(file);
    return set;
}

bool is_reparse_point(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the reparse bit among them, so a missing path
    // would pass for a link without the first comparison.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction needs no privilege on Windows, unlike a symbolic link.
bool make_junction(const std::string& target, const std::string& link)
{
    // A junction is an existing empty folder that is given a reparse point, so the folder comes
    // first. This fails when something already stands at the link's name, and that entry is then
    // left alone.
    if (!CreateDirectoryW(wide(link).c_str(), nullptr)) {
        return false;
    }
    // The backup flag is required to open a folder at all, and the reparse flag makes the handle
    // stand for the folder itself instead of what it may point to.
    const HANDLE folder = CreateFileW(wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(wide(link).c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + wide(target);
    const std::wstring print = wide(target);
    // The mount point layout of REPARSE_DATA_BUFFER, which only the driver headers declare.
    struct MountPointBuffer {
        DWORD tag;
        WORD data_length;
        WORD reserved;
        WORD substitute_offset;
        WORD substitute_length;
        WORD print_offset;
        WORD print_length;
        // Holds both names one after the other, each with its terminator. The buffer starts
        // zeroed, so the terminators are already there and substitute_offset stays 0.
        wchar_t path_buffer[1024];
    } buffer{};
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    // The lengths and offsets are in bytes and leave out the terminators; the print name starts
    // one character after the substitute name ends. For the target D:\t, the substitute name takes
    // 16 bytes, so print_offset is 18 and print_length is 8.
    buffer.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    buffer.print_offset = static_cast<WORD>(buffer.substitute_length + sizeof(wchar_t));
    buffer.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::memcpy(buffer.path_buffer, substitute.c_str(), buffer.substitute_length);
    std::memcpy(reinterpret_cast<char*>(buffer.path_buffer) + buffer.print_offset, print.c_str(), buffer.print_length);
    // Counts what follows the first 8 bytes: the four offset and length fields, both names and
    // both terminators, the first of which is already inside print_offset. For D:\t that is 8 + 18
    // + 8 + 2 = 36.
    buffer.data_length =
        static_cast<WORD>(4 * sizeof(WORD) + buffer.print_offset + buffer.print_length + sizeof(wchar_t));
    DWORD returned = 0;
    // The call wants the size of the whole buffer, so the 8 bytes of tag, data_length and reserved
    // are added back: 44 for the example above. A wrong sum makes the system refuse the reparse
    // point.
    const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer, buffer.data_length + 8, nullptr, 0,
                                      &returned, nullptr)
                      != 0;
    CloseHandle(folder);
    // The plain folder made at the start must go again, or a failed attempt would leave an
    // ordinary folder where the caller expects no entry. The handle is closed first because it was
    // opened without sharing.
    if (!made) {
        RemoveDirectoryW(wide(link).c_str());
    }
    return made;
}

// A symbolic link, or else a junction, checked afterwards: Wine 8 reports success for a
// symbolic link it never makes.
bool make_folder_link(const std::string& target, const std::string& link)
{
    // With this flag an account without the link privilege can make symbolic links where Windows
    // is in developer mode. A Windows that does not know the flag refuses the call, and the
    // junction is tried instead.
    constexpr DWORD allow_unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | allow_unprivileged)
        && is_reparse_point(link)) {
        return true;
    }
    return make_junction(target, link) && is_reparse_point(link);
}

// The "\\?\" form of an absolute path, which reaches beyond the classic length limit.
std::wstring long_form(const std::string& path)
{
    return L"\\\\?\\" + wide(path);
}

// Removes what a test made, also beyond the classic length limit, where the standard
// library's remove_all gives up; links are removed, never followed.
void remove_tree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // DeleteFileW refuses a read-only file, and the attribute tests leave such files behind
        // when they stop early.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    // A link skips the listing and goes straight to RemoveDirectoryW, which removes the link and
    // leaves the folder it points to with its content.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW data{};
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                // The search also returns the folder itself and its parent; following them would
                // recurse without end or delete outside the tree.
                if (name != L"." && name != L"..") {
                    remove_tree(path + L"\\" + name);
                }
            } while (FindNextFileW(search, &data));
            // An open search handle keeps the folder in use, so it is closed before the folder is
            // removed.
            FindClose(search);
        }
    }
    RemoveDirectoryW(path.c_str());
}

// The literal "\\?\" form of an absolute path: Windows keeps a trailing dot or space there.
std::wstring literal(const std::string& path)
{
    return L"\\\\?\\" + wide(path);
}

// Makes a file under exactly the given name, bypassing the platform layer that the tests check.
// CREATE_NEW refuses an existing name, so that one name taken for another is noticed here instead
// of overwriting the first content. The assertions leave this helper alone; the calling test goes
// on.
void write_literal(const std::string& path, const std::string& content)
{
    const HANDLE file = CreateFileW(literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    DWORD written = 0;
    const bool wrote = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) != 0;
    CloseHandle(file);
    ASSERT_TRUE(wrote && written == content.size()) << path;
}

// Read through the platform layer, which is what the scan and the clean use.
std::string read_through_platform(const std::string& path)
{
    // An open failure comes back as the message in angle brackets, so that a comparison with the
    // expected content fails and prints the reason.
    platform::InputFile file;
    const auto opened = file.open(path);
    if (!opened) return "<" + opened.error().message + ">";
    std::string content;
    char block[4096];
    for (;;) {
        const auto got = file.read(block, sizeof block);
        // A read error ends the content just as the end of the file does, so it shows up as text
        // that is too short.
        if (!got || *got == 0) return content;
        content.append(block, *got);
    }
}

// For a missing file the result has all bits set; masked with moved_attributes it would look like
// a file carrying all four, so existence has to be established separately.
DWORD attributes_of(const std::string& path)
{
    return GetFileAttributesW(literal(path).c_str());
}

// The attributes a move keeps, as GetFileAttributesW shows them.
constexpr DWORD moved_attributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// In 100 ns ticks since 1601.
std::uint64_t creation_time_of(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // When the call fails, data stays zeroed and the result is 0, a time in 1601 that none of the
    // test files is given.
    GetFileAttributesExW(literal(path).c_str(), GetFileExInfoStandard, &data);
    return (static_cast<std::uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
}

// Puts a C runtime time zone in place for one test and restores the previous one afterwards.
class TimeZone {
public:
    // The old value is saved in the initializer, before the body overwrites it. The zone belongs
    // to the whole process, so the object must outlive the time formatting it is meant for.
    explicit TimeZone(const char* zone) : old_(environment("TZ")) { set(zone); }
    // _putenv_s removes a variable when given an empty value, so a zone that was not set before is
    // unset again.
    ~TimeZone() { set(old_ ? old_->c_str() : ""); }

private:
    static void set(const char* zone)
    {
        // The C runtime reads TZ only when _tzset runs, so changing the variable alone would leave
        // the old zone in force.
        _putenv_s("TZ", zone);
        _tzset();
    }
    std::optional<std::string> old_;
};

// A folder of its own on each scratch drive, and the names of this test in D:\bak, all
// removed afterwards; D:\bak itself is removed only when this test made it and left it empty.
class WindowsDrives : public testing::Test {
protected:
    // Skipping here keeps the test body from running, but TearDown is still called. The name is
    // stored before the first folder is made, so that a failed assertion further down still leads
    // to cleaning up.
    void SetUp() override
    {
        const std::optional<std::string> d = environment("VELKARO_TEST_DRIVE_D");
        const std::optional<std::string> e = environment("VELKARO_TEST_DRIVE_E");
        if (!d || !e) {
            GTEST_SKIP() << "VELKARO_TEST_DRIVE_D and VELKARO_TEST_DRIVE_E name no scratch drives "
                            "(scripts/test-windows.sh maps them under Wine)";
        }
        kept_drive_ = *d;
        other_drive_ = *e;
        name_ = unique_name();
        kept_root_ = kept_drive_ + "\\" + name_;
        other_root_ = other_drive_ + "\\" + name_;
        // Has to be asked before the test body can create the backup folder, because TearDown
        // decides by it whether the folder may go.
        bak_existed_ = fs::exists(fs_path(bak_dir()));
        ASSERT_TRUE(fs::create_directory(fs_path(kept_root_))) << kept_root_;
        ASSERT_TRUE(fs::create_directory(fs_path(other_root_))) << other_root_;
    }

    void TearDown() override
    {
        // An empty name means SetUp skipped before making anything. Going on would also be
        // harmful: every entry of the backup folder starts with the empty text and would be
        // deleted.
        if (name_.empty()) {
            return;
        }
        remove_tree(long_form(kept_root_));
        remove_tree(long_form(other_root_));
        std::error_code ignored;
        if (fs::is_directory(fs_path(bak_dir()), ignored)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(fs_path(bak_dir()), ignored)) {
                // This is a starts-with check. It catches the numbered variants too, such as
                // name_1.txt and name_3.txt, while entries of other runs stay.
                if (velkaro::test::utf8_path(entry.path().filename()).rfind(name_, 0) == 0) {
                    remove_tree(long_form(velkaro::test::utf8_path(entry.path())));
                }
            }
            if (!bak_existed_) {
                RemoveDirectoryW(wide(bak_dir()).c_str());  // fails, as it should, when not empty
            }
        }
    }

    std::string bak_dir() const { return kept_drive_ + "\\bak"; }
    // A path below this test's folder on D: or E:; rest uses backslashes.
    std::string on_kept_drive(const std::string& rest) const { return kept_root_ + "\\" + rest; }
    std::string on_other_drive(const std::string& rest) const { return other_root_ + "\\" + rest; }
    std::string in_bak(const std::string& rest) const { return bak_dir() + "\\" + rest; }
    // Unique to this test, so that names in the shared D:\bak never meet.
    const std::string& name() const { return name_; }

    static void make_folders(const std::string& path) { fs::create_directories(fs_path(path)); }

    // The letter and colon without a backslash, such as D:. Code that means the drive's root must
    // add the backslash, since the bare form stands for the drive's current folder.
    std::string kept_drive_;
    std::string other_drive_;

private:
    std::string name_;
    std::string kept_root_;
    std::string other_root_;
    bool bak_existed_ = false;
};

TEST_F(WindowsDrives, DuplicateOnAnotherDriveMovesIntoTheBackupFolderOfTheKeptFile)
{
    const std::string content = varied_content(300000);  // several copy blocks
    const std::string kept = on_kept_drive("photos\\summer\\b.jpg");
    // The file carries the test's unique name because it ends up in the shared backup folder,
    // where TearDown finds it by that prefix.
    const std::string duplicate = on_other_drive("incoming\\" + name() + ".jpg");
    make_folders(on_kept_drive("photos\\summer"));
    make_folders(on_other_drive("incoming"));
    write_file(kept, content);
    write_file(duplicate, content);
    // Both times lie well in the past, so a copy that was simply given the current time would be
    // told apart from one that kept its modification time.
    ASSERT_TRUE(set_file_times(duplicate, file_time(1500000000), file_time(1500000000, 5000000)));
    const auto before = platform::file_status(duplicate);
    ASSERT_TRUE(before.has_value()) << before.error().message;

    const PathRules rules = PathRules::windows();
    const std::string bak = velkaro::clean::backup_folder(rules, kept);
    // The folder follows the drive of the kept file, not that of the duplicate, which is what
    // makes the move below cross drives.
    ASSERT_EQ(bak, kept_drive_ + "\\bak");
    const auto made = platform::create_directories(bak);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_TRUE(platform::is_folder(bak));

    const auto moved = BackupMove(rules).move(duplicate, bak);
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_EQ(*moved, in_bak(name() + ".jpg"));
    EXPECT_FALSE(platform::entry_exists(duplicate));
    EXPECT_EQ(read_file(*moved), content);
    const auto after = platform::file_status(*moved);
    ASSERT_TRUE(after.has_value()) << after.error().message;
    EXPECT_EQ(after->modified, before->modified);
    EXPECT_EQ(read_file(kept), content);
}

TEST_F(WindowsDrives, TakenNamesInTheBackupFolderAreSkippedAndARefusedMoveTriesTheNextNumber)
{
    const std::string file_name = name() + ".txt";
    make_folders(bak_dir());
    // The plain name and number 2 are taken, while number 1 is left free. The moves below thus
    // have to fill a gap first and then jump over a taken number.
    write_file(in_bak(file_name), "already there");
    make_folders(in_bak(name() + "_2.txt"));  // a folder takes a name as a file does
    std::vector<std::string> duplicates;
    for (const char* folder : {"one", "two", "three"}) {
        make_folders(on_other_drive(folder));
        duplicates.push_back(on_other_drive(std::string(folder) + "\\" + file_name));
        write_file(duplicates.back(), folder);
    }

    // The low-level move is tried on both taken names first: it must refuse a file and a folder
    // alike with AlreadyExists, the code that the retry with the next number depends on, and leave
    // the source in place.
    for (const std::string& taken : {in_bak(file_name), in_bak(name() + "_2.txt")}) {
        SCOPED_TRACE(taken);
        const auto refused = platform::move_file_no_replace(duplicates[0], taken);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code, ErrorCode::AlreadyExists);
        EXPECT_FALSE(refused.error().message.empty());
        EXPECT_EQ(read_file(duplicates[0]), "one");
    }
    EXPECT_EQ(read_file(in_bak(file_name)), "already there");

    const PathRules rules = PathRules::windows();
    const BackupMove mover(rules);
    // The first move finds the plain name taken and uses number 1. The second finds the plain
    // name, 1 and the folder at 2 taken, and so gets 3.
    EXPECT_EQ(mover.move(duplicates[0], bak_dir()).value(), in_bak(name() + "_1.txt"));
    EXPECT_EQ(mover.move(duplicates[1], bak_dir()).value(), in_bak(name() + "_3.txt"));

    // Another program takes the first free name between the look-up and the move.
    bool raced = false;
    // The look-up is replaced by one that creates the file itself the first time it finds a name
    // free, yet still answers free. That name is number 4, the move to it is refused, and the
    // mover goes on to number 5. The flag limits this to one name; otherwise each free name would
    // be taken in turn.
    const BackupMove racing(
        rules,
        [&raced](const std::string& path) {
            const bool taken = platform::entry_exists(path);
            if (!taken && !raced) {
                raced = true;
                write_file(path, "another program");
            }
            return taken;
        },
        platform::move_file_no_replace);
    EXPECT_EQ(racing.move(duplicates[2], bak_dir()).value(), in_bak(name() + "_5.txt"));
    EXPECT_EQ(read_file(in_bak(name() + "_4.txt")), "another program");

    EXPECT_EQ(read_file(in_bak(name() + "_1.txt")), "one");
    EXPECT_EQ(read_file(in_bak(name() + "_3.txt")), "two");
    EXPECT_EQ(read_file(in_bak(name() + "_5.txt")), "three");
    // Shows that no duplicate was moved into the folder that merely occupied a name.
    EXPECT_TRUE(fs::is_empty(fs_path(in_bak(name() + "_2.txt"))));
}

TEST_F(WindowsDrives, ChineseAndOverlongPathsAreMadeListedStatedAndMoved)
{
    // 36 characters, 37 with the level's digit. That is 109 bytes in UTF-8, within the 255 bytes a
    // Linux folder allows for a name under Wine, so the whole path gets too long but no single
    // name does.
    const std::string segment = "夏天的照片和家庭录像备份文件夹第一层夏天的照片和家庭录像备份文件夹第一层";
    std::string deep = on_kept_drive("照片");
    for (int level = 0; level < 8; ++level) {
        deep += "\\" + segment + std::to_string(level);
    }
    // Eight levels of 38 units with their separators give 304 before the drive and root are
    // counted, clearly beyond the classic limit of 260. The assertion guards against a shortened
    // segment making the test pass without testing long paths.
    ASSERT_GT(wide(deep).size(), 300u);
    const std::string file_name = "海边 日落.jpg";
    const std::string source = on_other_drive(file_name);
    write_file(source, "sunset");
    EXPECT_EQ(listing_of(on_other_drive("")), (std::map<std::string, std::string>{{file_name, "File"}}));

    const auto made = platform::create_directories(deep);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_TRUE(platform::is_folder(deep));
    const std::string long_file = deep + "\\" + file_name;
    const auto moved_in = platform::move_file_no_replace(source, long_file);
    ASSERT_TRUE(moved_in.has_value()) << moved_in.error().message;

    EXPECT_EQ(listing_of(deep), (std::map<std::string, std::string>{{file_name, "File"}}));
    EXPECT_TRUE(platform::entry_exists(long_file));
    std::string with_slashes = long_file;
    for (char& c : with_slashes) {
        if (c == '\\') {
            c = '/';
        }
    }
    for (const std::string& path : {long_file, with_slashes}) {
        SCOPED_TRACE(path);
        const auto status = platform::file_status(path);
        ASSERT_TRUE(status.has_value()) << status.error().message;
        EXPECT_TRUE(status->is_regular);
    }
    EXPECT_EQ(same_file(long_file, with_slashes).value(), true);

    const std::string back = on_other_drive("回来.jpg");
    const auto moved_out = platform::move_file_no_replace(long_file, back);
    ASSERT_TRUE(moved_out.has_value()) << moved_out.error().message;
    EXPECT_EQ(read_file(back), "sunset");
    EXPECT_TRUE(listing_of(deep).empty());
}

TEST_F(WindowsDrives, WalkListsHiddenEntries)
{
    const std::string tree = on_kept_drive("tree");
    make_folders(tree + "\\隐藏的文件夹");
    write_file(tree + "\\visible.txt", "v");
    write_file(tree + "\\hidden.txt", "h");
    write_file(tree + "\\desktop.ini", "s");
    const std::map<std::string, DWORD> attributes{{"隐藏的文件夹", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY},
                                                  {"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
                                                  {"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}};
    for (const auto& [name, wanted] : attributes) {
        const std::wstring path = wide(tree + "\\" + name);
        // The directory bit is in the table for completeness but cannot be set through
        // SetFileAttributesW, so it is masked off.
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), wanted & ~FILE_ATTRIBUTE_DIRECTORY)) << name;
        // The call can succeed on a file system that drops the attribute, so it is read back;
        // without it the listing would prove nothing about hidden entries.
        if ((GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0) {
            GTEST_SKIP() << "this file system keeps no hidden attribute";
        }
    }

    EXPECT_EQ(
        listing_of(tree),
        (std::map<std::string, std::string>{
            {"visible.txt", "File"}, {"hidden.txt", "File"}, {"desktop.ini", "File"}, {"隐藏的文件夹", "Folder"}}));
    EXPECT_TRUE(platform::file_status(tree + "\\hidden.txt")->is_regular);
}

TEST_F(WindowsDrives, WalkDoesNotEnterAFolderLink)
{
    const std::string tree = on_kept_drive("tree");
    make_folders(tree + "\\target");
    write_file(tree + "\\target\\inside.txt", "i");
    if (!make_folder_link(tree + "\\target", tree + "\\link")) {
        GTEST_SKIP() << "neither a symbolic link nor a junction can be made here";
    }

    // The link has to be reported as a kind of its own, since a walk decides by the kind whether
    // to go into an entry. is_folder, in contrast, follows the link and says yes.
    EXPECT_EQ(listing_of(tree), (std::map<std::string, std::string>{{"target", "Folder"}, {"link", "FolderLink"}}));
    EXPECT_TRUE(platform::is_folder(tree + "\\link"));
}

// A camera card or USB disk carries the trash of the other systems it met in its root: the
// walk of the drive, from its root's resolved path, leaves those folders out there alone.
TEST_F(WindowsDrives, WalkLeavesOutOtherSystemsTrashAtTheDriveRootOnly)
{
    const std::vector<std::string> trash_names{".Trashes", ".Trash-1000", "RECYCLER", "RECYCLED"};
    std::vector<std::string> made;
    for (const std::string& trash : trash_names) {
        const std::string folder = kept_drive_ + "\\" + trash;
        // create_directory returns false for a folder that already exists, so those already on the
        // drive are not recorded and survive the removal below.
        if (fs::create_directory(fs_path(folder))) made.push_back(folder);
    }
    write_file(on_kept_drive("DCIM\\100CANON\\IMG_0001.JPG"), "photo");
    make_folders(on_kept_drive("DCIM\\.Trashes"));
    const platform::TrashFolders trash = platform::TrashFolders::native();
    const auto left_out_of = [&trash](const std::string& folder) {
        std::vector<std::string> left_out;
        const auto listed = platform::list_walked_folder(folder, std::nullopt);
        // An assertion that returns early cannot be used in a lambda with a result, so the failure
        // is recorded here and the next line leaves with an empty list.
        EXPECT_TRUE(listed) << folder << ": " << listed.error().message;
        if (!listed) return left_out;
        EXPECT_FALSE(listed->kernel_file_system);
        for (const platform::DirEntry& entry : listed->entries) {
            const std::string subfolder = PathRules::windows().join(folder, entry.name);
            if (entry.kind == EntryKind::Folder && trash.is_trash(folder, entry.name, subfolder)) {
                left_out.push_back(entry.name);
            }
        }
        // The order of a folder's listing depends on the file system. Sorted by bytes, .Trash-1000
        // comes before .Trashes because the hyphen is smaller than the letter e.
        std::sort(left_out.begin(), left_out.end());
        return left_out;
    };
    // The backslash matters: without it the drive's current folder would be resolved, which need
    // not be the root.
    const auto root = platform::resolved_folder(kept_drive_ + "\\");
    ASSERT_TRUE(root) << root.error().message;
    std::vector<std::string> in_root = left_out_of(*root);
    std::vector<std::string> below = left_out_of(on_kept_drive("DCIM"));
    for (const std::string& folder : made) remove_tree(long_form(folder));

    EXPECT_EQ(in_root, (std::vector<std::string>{".Trash-1000", ".Trashes", "RECYCLED", "RECYCLER"})) << *root;
    EXPECT_TRUE(below.empty());
}

// Wine cannot make Windows links, but shows a Unix symbolic link to a folder as a reparse
// point; the test script puts one in place as VELKARO_TEST_UNIX_FOLDER_LINKS.
TEST(WineFolderLinks, WalkDoesNotEnterAUnixLinkToAFolder)
{
    const std::optional<std::string> tree = environment("VELKARO_TEST_UNIX_FOLDER_LINKS");
    if (!tree) {
        GTEST_SKIP() << "no Unix folder link prepared (scripts/test-windows.sh makes one under Wine)";
    }
    EXPECT_EQ(listing_of(*tree), (std::map<std::string, std::string>{{"target", "Folder"}, {"link", "FolderLink"}}));
    EXPECT_TRUE(platform::is_folder(*tree + "\\link"));
    // Asked for by its own path, the link is listed like a folder. What stops a walk is the
    // FolderLink kind, not an inability to read through the link.
    EXPECT_EQ(listing_of(*tree + "\\link"), (std::map<std::string, std::string>{{"inside.txt", "File"}}));
}

TEST_F(WindowsDrives, FileTimesBecomeLocalTimeTexts)
{
    const std::string file = on_kept_drive("times.txt");
    write_file(file, "t");
    // Created 2010-01-01 00:00:00 UTC; modified 2023-11-14 22:13:20.9 UTC, whose fraction is dropped.
    ASSERT_TRUE(set_file_times(file, file_time(1262304000), file_time(1700000000, 9000000)));
    // In this notation the sign is reversed: CST-8 is eight hours ahead of UTC. 22:13:20 therefore
    // becomes 06:13:20 of the next day.
    const TimeZone zone("CST-8");

    const auto status = platform::file_status(file);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(platform::format_local_time(status->modified).value(), "2023-11-15 06:13:20");
    // Wine keeps no creation time on a Unix file system: it gives the older of the change
    // and modification times, here the modification time.
    const char* created = running_under_wine() ? "2023-11-15 06:13:20" : "2010-01-01 08:00:00";
    EXPECT_EQ(platform::format_local_time(status->created).value(), created);
}

TEST_F(WindowsDrives, ReadOnlyHiddenCopyMovesToAnotherDriveAndBackWithItsAttributesAndCreationTime)
{
    const std::string content = varied_content(200000);
    const std::string original = on_other_drive("docs\\" + name() + ".txt");
    make_folders(on_other_drive("docs"));
    write_file(original, content);
    ASSERT_TRUE(set_file_times(original, file_time(1262304000), file_time(1500000000, 5000000)));
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(literal(original).c_str(), attributes));
    // What the drive really stored is the measure for both moves, not what was asked for, since a
    // drive may drop some attributes. Read-only is required, because a read-only source is the
    // hard case for a move that must delete it.
    const DWORD kept_by_drive = attributes_of(original) & moved_attributes;
    ASSERT_NE(kept_by_drive & FILE_ATTRIBUTE_READONLY, 0u) << "the drive keeps no read-only attribute";
    const std::uint64_t created = creation_time_of(original);
    make_folders(bak_dir());
    const std::string backup = in_bak(name() + ".txt");

    // The clean's move: the pinned file, copied to the other drive and deleted through its handle.
    {
        // The inner scope destroys the pinned file before the old name is looked up and the backup
        // is read.
        platform::PinnedFile pinned;
        const auto opened = pinned.open(original);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        const auto moved = pinned.move_to(backup);
        ASSERT_TRUE(moved.has_value()) << moved.error().message;
    }
    EXPECT_FALSE(platform::entry_exists(original));
    EXPECT_EQ(read_through_platform(backup), content);
    EXPECT_EQ(attributes_of(backup) & moved_attributes, kept_by_drive);
    EXPECT_EQ(creation_time_of(backup), created);

    // The restore's move: by path, back into the folder it came from.
    const auto status = platform::name_status(backup);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    platform::NoFollowFolder folder;
    const auto opened = folder.open(other_drive_ + "\\", {name(), "docs"}, false);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    const auto restored = folder.move_here(backup, status->identity, name() + ".txt");
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    EXPECT_FALSE(platform::entry_exists(backup));
    EXPECT_EQ(read_through_platform(original), content);
    EXPECT_EQ(attributes_of(original) & moved_attributes, kept_by_drive);
    EXPECT_EQ(creation_time_of(original), created);
    SetFileAttributesW(literal(original).c_str(), FILE_ATTRIBUTE_NORMAL);  // so that TearDown can delete it
}

TEST_F(WindowsDrives, NamesEndingInADotOrASpaceAreNamesOfTheirOwn)
{
    // Each name holds its own content, so that a name read as another shows.
    write_literal(on_kept_drive("rep"), "plain");
    write_literal(on_kept_drive("rep."), "dotted");
    write_literal(on_kept_drive("trail "), "spaced");
    // Each folder's file contains the folder's own name. If Windows trimmed the dot or space on
    // the way, the content or the listing would give it away.
    for (const char* folder : {"Acme Inc.", "old "}) {
        const auto made = platform::create_directories(on_kept_drive(folder));
        ASSERT_TRUE(made.has_value()) << folder << ": " << made.error().message;
        write_literal(on_kept_drive(std::string(folder) + "\\inside.txt"), folder);
    }
    EXPECT_EQ(listing_of(on_kept_drive("")),
              (std::map<std::string, std::string>{
                  {"Acme Inc.", "Folder"}, {"old ", "Folder"}, {"rep", "File"}, {"rep.", "File"}, {"trail ", "File"}}));
    EXPECT_EQ(read_through_platform(on_kept_drive("rep")), "plain");
    // Ordinary Win32 path handling trims the trailing dot and would open rep instead, giving the
    // text plain.
    EXPECT_EQ(read_through_platform(on_kept_drive("rep.")), "dotted");
    EXPECT_EQ(read_through_platform(on_kept_drive("trail ")), "spaced");
    EXPECT_EQ(read_through_platform(on_kept_drive("Acme Inc.\\inside.txt")), "Acme Inc.");
    const auto plain = platform::file_status(on_kept_drive("rep"));
    const auto dotted = platform::file_status(on_kept_drive("rep."));
    ASSERT_TRUE(plain.has_value() && dotted.has_value());
    EXPECT_FALSE(plain->identity == dotted->identity);

    // Out to the other drive and back, as a clean and its restore do.
    const std::string inside = on_kept_drive("old \\inside.txt");
    const std::string away = on_other_drive("inside.txt");
    const auto moved = platform::move_file_no_replace(inside, away);
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_FALSE(platform::entry_exists(inside));
    const auto status = platform::name_status(away);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    platform::NoFollowFolder folder;
    const auto opened = folder.open(kept_drive_ + "\\", {name(), "old "}, false);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    const auto restored = folder.move_here(away, status->identity, "inside.txt");
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    EXPECT_EQ(read_through_platform(inside), "old ");
    const auto removed = platform::remove_file(on_kept_drive("trail "));
    ASSERT_TRUE(removed.has_value()) << removed.error().message;
    EXPECT_FALSE(platform::entry_exists(on_kept_drive("trail ")));
}

TEST_F(WindowsDrives, FilesModifiedBefore1970HaveTheirLocalTime)
{
    const std::string file = on_kept_drive("old.txt");
    write_file(file, "1965");
    // 1965-06-01 12:00:00.5 UTC
    ASSERT_TRUE(set_file_times(file, file_time(-144676800), file_time(-144676800, 5000000)));
    const TimeZone zone("CST-8");
    const auto status = platform::file_status(file);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    // The seconds are rounded down and the fraction counts forward from there. Rounding towards
    // zero would give -144676799 here, one second too late.
    EXPECT_EQ(status->modified, -144676800);
    EXPECT_EQ(status->modified_nanoseconds, 500000000);
    EXPECT_EQ(platform::format_local_time(status->modified).value(), "1965-06-01 20:00:00");
    // -1 is also what C time functions return on failure, so it must still be treated as a real
    // time. The value after it is the zero point of Windows file times.
    EXPECT_EQ(platform::format_local_time(-1).value(), "1970-01-01 07:59:59");
    EXPECT_EQ(platform::format_local_time(-11644473600LL).value(), "1601-01-01 08:00:00");
}

TEST(LocalTime, WestOfGreenwichTheFirstHoursOf1970AreIn1969)
{
    const TimeZone zone("EST5");
    // One hour after the start of 1970 in UTC is still the evening before at five hours behind.
    // The time itself is positive but its local counterpart is negative, a different case from the
    // times before 1970 tested above.
    EXPECT_EQ(platform::format_local_time(3600).value(), "1969-12-31 20:00:00");
    EXPECT_EQ(platform::format_local_time(1700000000).value(), "2023-11-14 17:13:20");
}

TEST_F(WindowsDrives, OnlyAFileBothHiddenAndSystemIsTold)
{
    const std::vector<std::pair<DWORD, bool>> cases = {
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, true},
        {FILE_ATTRIBUTE_HIDDEN, false},
        {FILE_ATTRIBUTE_SYSTEM, false},
        {FILE_ATTRIBUTE_NORMAL, false},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const std::string file = on_kept_drive("desktop" + std::to_string(index) + ".ini");
        write_file(file, "[.ShellClassInfo]");
        ASSERT_TRUE(SetFileAttributesW(literal(file).c_str(), cases[index].first));
        // The system bit read back must match the one asked for; on a drive that drops it, the
        // first case would already fail for a reason outside the platform layer.
        if ((attributes_of(file) & FILE_ATTRIBUTE_SYSTEM) != (cases[index].first & FILE_ATTRIBUTE_SYSTEM)) {
            GTEST_SKIP() << "the drive keeps no system attribute";
        }
        EXPECT_EQ(platform::is_hidden_system_file(file), cases[index].second) << cases[index].first;
    }
    // The attributes of a missing file have all bits set, hidden and system included, so an
    // unchecked query would answer true here.
    EXPECT_FALSE(platform::is_hidden_system_file(on_kept_drive("missing.ini")));
}

TEST_F(WindowsDrives, DriveRelativeFoldersAreReadAgainstTheDrivesCurrentFolder)
{
    const std::wstring before = fs::current_path().wstring();
    const std::string current = on_kept_drive("current");
    make_folders(current);
    ASSERT_TRUE(SetCurrentDirectoryW(wide(current).c_str()));
    // With the drive D: this is D:t12, which has no backslash and so means t12 in the current
    // folder of that drive, not in its root.
    const auto relative = platform::absolute_path(kept_drive_ + "t12");
    const auto drive = platform::absolute_path(kept_drive_);
    const auto plain = platform::absolute_path("t12");
    // The current folder belongs to the whole process and cannot be deleted while in use. It is
    // restored before the first assertion, which could otherwise leave the test early and make
    // TearDown fail to remove the folder.
    SetCurrentDirectoryW(before.c_str());
    ASSERT_TRUE(relative.has_value() && drive.has_value() && plain.has_value());
    EXPECT_EQ(*relative, current + "\\t12");
    EXPECT_EQ(*drive, current);
    EXPECT_EQ(*plain, current + "\\t12");
    // An absolute folder stays as written, a trailing dot included.
    EXPECT_EQ(platform::absolute_path(kept_drive_ + "\\Acme Inc.").value(), kept_drive_ + "\\Acme Inc.");
}

TEST_F(WindowsDrives, APrivateFolderGrantsItsCreatorAloneAndOneThereIsLeftAsItIs)
{
    const std::string folder = on_kept_drive("private");
    const auto made = platform::create_private_folder(folder);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_TRUE(platform::is_folder(folder));
    write_file(folder + "\\inside.txt", "x");
    // A second call on an existing folder must succeed and keep the content, while a file at the
    // name must be refused and kept.
    const auto again = platform::create_private_folder(folder);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(read_file(folder + "\\inside.txt"), "x");
    write_file(on_kept_drive("a-file"), "y");
    const auto over_a_file = platform::create_private_folder(on_kept_drive("a-file"));
    ASSERT_FALSE(over_a_file.has_value());
    EXPECT_EQ(read_file(on_kept_drive("a-file")), "y");
    // The checks up to here have run under Wine as well; what follows concerns the access list
    // alone.
    if (running_under_wine()) {
        GTEST_SKIP() << "Wine keeps no access list of its own on a Unix file system";
    }

    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetNamedSecurityInfoW(literal(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, &list, nullptr, &descriptor);
    ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // A protected list takes no entries from the parent folder. Without this bit, the parent's
    // permissions could be added and let others in.
    const bool protected_list = (control & SE_DACL_PROTECTED) != 0;
    // A null list means that everyone has full access, not that nobody has. Counting it as 0
    // entries makes the comparison with 1 below fail.
    const DWORD entries = list == nullptr ? 0 : list->AceCount;
    ACCESS_ALLOWED_ACE* entry = nullptr;
    const bool has_entry = entries > 0 && GetAce(list, 0, reinterpret_cast<void**>(&entry));
    LocalFree(descriptor);
    EXPECT_TRUE(protected_list);
    ASSERT_EQ(entries, 1u);
    ASSERT_TRUE(has_entry);
    EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_NE(entry->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), 0);
}

}  // namespace
