// The paths a restore accepts at both ends of a move, under both path flavours, and the
// test whether a backup lies directly in its backup folder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "clean/AbsolutePath.h"
#include "clean/BackupFolder.h"
#include "platform/PathRules.h"

using velkaro::clean::AbsolutePath;
using velkaro::clean::lies_directly_in;
using velkaro::clean::split_absolute_path;
using velkaro::platform::PathRules;

namespace {

using Flavour = PathRules::Flavour;

// Both flavours can be built on any host, so the Windows cases also run on a POSIX machine and the
// other way round.
PathRules rules_of(Flavour flavour)
{
    return flavour == Flavour::Windows ? PathRules::windows() : PathRules::posix();
}

// An empty refusal marks a path that must be accepted, and only then are root and names compared.
// Refused cases leave those two empty.
struct SplitCase {
    Flavour flavour;
    std::string path;
    std::string root;                // when accepted
    std::vector<std::string> names;  // when accepted
    std::string refusal;             // when refused: the reason given
};

// GoogleTest finds this operator by the type's namespace and uses it to print the parameter of a
// failing case; without it the output would be raw bytes.
std::ostream& operator<<(std::ostream& out, const SplitCase& c)
{
    return out << (c.flavour == Flavour::Windows ? "windows" : "posix") << " '" << c.path << "'";
}

class SplitAbsolutePath : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitAbsolutePath, AcceptsOnlyAPlainAbsolutePath)
{
    const SplitCase& c = GetParam();
    const velkaro::Expected<AbsolutePath> parts = split_absolute_path(rules_of(c.flavour), c.path);
    if (!c.refusal.empty()) {
        // The assertion stops the test here if the path was accepted, so error() is never read
        // from a result that holds a value.
        ASSERT_FALSE(parts.has_value());
        EXPECT_EQ(parts.error().message, c.refusal);
        return;
    }
    ASSERT_TRUE(parts.has_value()) << parts.error().message;
    EXPECT_EQ(parts->root, c.root);
    EXPECT_EQ(parts->names, c.names);
}

// The reasons are compared as whole strings, so a change to the wording of a message has to be
// made here as well.
const std::string not_absolute = "不是绝对路径";
// On Windows a leading separator or a bare drive letter is not enough. "D:a.jpg" depends on the
// drive's current folder and "\photos\a.jpg" on the current drive, so both get this reason, as do
// the "\\?\" and "\\.\" forms.
const std::string no_drive = "不是以盘符或共享名开头的绝对路径";
// Covers a doubled separator, a trailing one and a bare root: once the root is taken off "/" or
// "D:\", a single empty name is left.
const std::string empty_name = "含有空的路径段 (多余的分隔符)";
// Only the exact names "." and ".." are refused; "..." is an ordinary name under both flavours.
const std::string dot_name = "含有 '.' 或 '..' 路径段";
// A colon after the root would name an NTFS stream of a file and not a file of its own, as in
// "D:\a.txt:stream".
const std::string stream_name = "含有带冒号的路径段";

// A backslash is part of a name under POSIX and a separator under Windows, where both kinds may be
// mixed. An accepted Windows root ends in a backslash but otherwise stays as written:
// "//server/share\bak\a" gives "//server/share\" with names bak and a. The case with a zero
// character passes its length, 5, because the string would otherwise end at "/a".
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitAbsolutePath,
    testing::Values(SplitCase{Flavour::Posix, "/home/u/a.txt", "/", {"home", "u", "a.txt"}, ""},
                    SplitCase{Flavour::Posix, "/a\\b/...", "/", {"a\\b", "..."}, ""},
                    SplitCase{Flavour::Posix, "home/u/a.txt", "", {}, not_absolute},
                    SplitCase{Flavour::Posix, "", "", {}, not_absolute},
                    SplitCase{Flavour::Posix, "/", "", {}, empty_name},
                    SplitCase{Flavour::Posix, "//home/a.txt", "", {}, empty_name},
                    SplitCase{Flavour::Posix, "/home//a.txt", "", {}, empty_name},
                    SplitCase{Flavour::Posix, "/home/a/", "", {}, empty_name},
                    SplitCase{Flavour::Posix, "/home/../etc/passwd", "", {}, dot_name},
                    SplitCase{Flavour::Posix, "/home/./a", "", {}, dot_name},
                    SplitCase{Flavour::Posix, "/..", "", {}, dot_name},
                    SplitCase{Flavour::Posix, std::string("/a\0/b", 5), "", {}, "含有空字符"},
                    SplitCase{Flavour::Windows, "D:\\photos/a.jpg", "D:\\", {"photos", "a.jpg"}, ""},
                    SplitCase{Flavour::Windows, "//server/share\\bak\\a", "//server/share\\", {"bak", "a"}, ""},
                    SplitCase{Flavour::Windows, "D:a.jpg", "", {}, no_drive},
                    SplitCase{Flavour::Windows, "\\photos\\a.jpg", "", {}, no_drive},
                    SplitCase{Flavour::Windows, "photos\\a.jpg", "", {}, no_drive},
                    SplitCase{Flavour::Windows, "\\\\?\\C:\\a.txt", "", {}, no_drive},
                    SplitCase{Flavour::Windows, "\\\\.\\C:\\a.txt", "", {}, no_drive},
                    SplitCase{Flavour::Windows, "\\\\server\\..\\a.txt", "", {}, no_drive},
                    SplitCase{Flavour::Windows, "D:\\", "", {}, empty_name},
                    SplitCase{Flavour::Windows, "D:\\a\\/b", "", {}, empty_name},
                    SplitCase{Flavour::Windows, "D:/a/../b", "", {}, dot_name},
                    SplitCase{Flavour::Windows, "D:\\a\\..\\b", "", {}, dot_name},
                    // Names ending in a dot or space are names of their own in the literal form.
                    SplitCase{Flavour::Windows, "D:\\a\\...\\b", "D:\\", {"a", "...", "b"}, ""},
                    SplitCase{Flavour::Windows, "D:\\a\\b. ", "D:\\", {"a", "b. "}, ""},
                    SplitCase{Flavour::Windows, "D:\\bak.\\a", "D:\\", {"bak.", "a"}, ""},
                    SplitCase{Flavour::Windows, "D:\\a.txt:stream", "", {}, stream_name}));

// No folder is listed, because the test derives it from the file's own path.
struct InsideCase {
    Flavour flavour;
    std::string file;
    bool inside;  // directly in the backup folder of the file's own drive
};

std::ostream& operator<<(std::ostream& out, const InsideCase& c)
{
    return out << (c.flavour == Flavour::Windows ? "windows" : "posix") << " '" << c.file << "'";
}

class LiesDirectlyInBackupFolder : public testing::TestWithParam<InsideCase> {};

TEST_P(LiesDirectlyInBackupFolder, OnlyForAFileRightInBakUnderItsOwnRoot)
{
    const InsideCase& c = GetParam();
    const PathRules rules = rules_of(c.flavour);
    const velkaro::Expected<AbsolutePath> file = split_absolute_path(rules, c.file);
    // The folder goes through the same split as the file, so the two are compared as root and
    // names: "D:/bak/a.txt" gives the folder "D:\bak", that is root "D:\" and the one name bak.
    const velkaro::Expected<AbsolutePath> folder =
        split_absolute_path(rules, velkaro::clean::backup_folder(rules, c.file));
    // Both results are dereferenced below, so a path that does not split must end the test here.
    // Cases in the table therefore have to be plain absolute paths.
    ASSERT_TRUE(file.has_value() && folder.has_value());
    EXPECT_EQ(lies_directly_in(rules, *file, *folder), c.inside);
}

// Exactly one name may follow bak, so "/bak" itself and "/bak/sub/a.txt" are both outside.
// Separators may differ but the folder's name must match in case even on Windows: "D:\Bak\a.txt"
// is refused here, although is_inside_folder ignores case there.
INSTANTIATE_TEST_SUITE_P(Paths, LiesDirectlyInBackupFolder,
                         testing::Values(InsideCase{Flavour::Posix, "/bak/a.txt", true},
                                         InsideCase{Flavour::Posix, "/bak/sub/a.txt", false},
                                         InsideCase{Flavour::Posix, "/home/bak/a.txt", false},
                                         InsideCase{Flavour::Posix, "/backup/a.txt", false},
                                         InsideCase{Flavour::Posix, "/bak", false},
                                         InsideCase{Flavour::Windows, "D:\\bak\\a.txt", true},
                                         InsideCase{Flavour::Windows, "D:/bak/a.txt", true},
                                         InsideCase{Flavour::Windows, "//server/share\\bak\\a.txt", true},
                                         InsideCase{Flavour::Windows, "\\\\server\\share/bak/a.txt", true},
                                         InsideCase{Flavour::Windows, "D:\\photos\\bak\\a.txt", false},
                                         InsideCase{Flavour::Windows, "D:\\Bak\\a.txt", false},
                                         InsideCase{Flavour::Windows, "D:\\bak\\sub\\a.txt", false}));

// Another drive's bak is not this file's backup folder.
TEST(LiesDirectlyIn, NeedsTheSameRoot)
{
    // The table above cannot produce this case, since it takes the folder from the file's own
    // root. Here the names agree, bak then a.txt against bak, and only the roots "E:\" and "D:\"
    // differ.
    const PathRules rules = PathRules::windows();
    const velkaro::Expected<AbsolutePath> file = split_absolute_path(rules, "E:\\bak\\a.txt");
    const velkaro::Expected<AbsolutePath> folder = split_absolute_path(rules, "D:\\bak");
    ASSERT_TRUE(file.has_value() && folder.has_value());
    EXPECT_FALSE(lies_directly_in(rules, *file, *folder));
}

}  // namespace
