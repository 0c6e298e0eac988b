/*
 * Checks where the backup folder of a kept file is placed and how a path is recognised as lying
 * inside such a folder. Both halves are tables of cases run under Windows and POSIX path rules,
 * whatever system the tests run on. The first derives the folder from the file's path alone; the
 * second is given path and folder separately, so that it can also pair a file with another drive's
 * folder. The functions take and compare plain strings, and no file or folder is created.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "clean/BackupFolder.h"
#include "platform/PathRules.h"

using velkaro::platform::PathRules;

namespace {

using Flavour = PathRules::Flavour;

// kept_path is the input; backup_folder is the exact string expected, separators and letter case
// included.
struct BackupFolderCase {
    Flavour flavour;
    std::string kept_path;
    std::string backup_folder;
};

// Prints flavour and path for a failing case, since the same path can have different answers under
// the two flavours: "C:/x/y" gives "/bak" under POSIX.
std::ostream& operator<<(std::ostream& out, const BackupFolderCase& c)
{
    return out << (c.flavour == Flavour::Windows ? "windows" : "posix") << " '" << c.kept_path << "'";
}

class BackupFolder : public testing::TestWithParam<BackupFolderCase> {};

// The folder bak at the root of the kept file's drive, whichever way the path is written.
TEST_P(BackupFolder, IsBakUnderTheDrivePrefix)
{
    const BackupFolderCase& c = GetParam();
    const PathRules rules = c.flavour == Flavour::Windows ? PathRules::windows() : PathRules::posix();
    EXPECT_EQ(velkaro::clean::backup_folder(rules, c.kept_path), c.backup_folder);
}

// The prefix keeps its spelling and "\bak" is added, so "//server/share/docs\a.txt" gives
// "//server/share\bak". "C:a.txt" still counts as being on drive C. Where there is no full prefix,
// as with "//server" without a share or "1:" with a digit for a letter, the result is plain
// "\bak". POSIX gives "/bak" for any input, even the relative "name".
INSTANTIATE_TEST_SUITE_P(
    Paths, BackupFolder,
    testing::Values(BackupFolderCase{Flavour::Windows, "D:/photos\\summer\\b.jpg", "D:\\bak"},
                    BackupFolderCase{Flavour::Windows, "c:\\Users\\a.txt", "c:\\bak"},
                    BackupFolderCase{Flavour::Windows, "C:/", "C:\\bak"},
                    BackupFolderCase{Flavour::Windows, "C:a.txt", "C:\\bak"},
                    BackupFolderCase{Flavour::Windows, "//server/share/docs\\a.txt", "//server/share\\bak"},
                    BackupFolderCase{Flavour::Windows, "\\\\server\\share\\x", "\\\\server\\share\\bak"},
                    BackupFolderCase{Flavour::Windows, "\\\\Server\\Share", "\\\\Server\\Share\\bak"},
                    BackupFolderCase{Flavour::Windows, "//server", "\\bak"},
                    BackupFolderCase{Flavour::Windows, "//server//x", "\\bak"},
                    BackupFolderCase{Flavour::Windows, "\\photos\\a.jpg", "\\bak"},
                    BackupFolderCase{Flavour::Windows, "photos/a.jpg", "\\bak"},
                    BackupFolderCase{Flavour::Windows, "1:/a.jpg", "\\bak"},
                    BackupFolderCase{Flavour::Posix, "/home/u/a.txt", "/bak"},
                    BackupFolderCase{Flavour::Posix, "/home/u/a\\b.txt", "/bak"},
                    BackupFolderCase{Flavour::Posix, "C:/x/y", "/bak"},
                    BackupFolderCase{Flavour::Posix, "//server/share/x", "/bak"},
                    BackupFolderCase{Flavour::Posix, "name", "/bak"}));

}  // namespace

namespace {

// bak_dir is written out in each case and not derived from path, which allows the pair of an E:
// file with the D: folder.
struct InsideCase {
    Flavour flavour;
    std::string path;
    std::string bak_dir;
    bool inside;
};

// Both paths are printed because the answer depends on the pair.
std::ostream& operator<<(std::ostream& out, const InsideCase& c)
{
    return out << (c.flavour == Flavour::Windows ? "windows" : "posix") << " '" << c.path << "' in '" << c.bak_dir
               << "'";
}

class InsideBackupFolder : public testing::TestWithParam<InsideCase> {};

// A second run over a drive root meets the copies an earlier run put into bak: they are
// recognised however the scan wrote their paths.
TEST_P(InsideBackupFolder, TellsCopiesInTheBackupFolder)
{
    const InsideCase& c = GetParam();
    const PathRules rules = c.flavour == Flavour::Windows ? PathRules::windows() : PathRules::posix();
    EXPECT_EQ(velkaro::clean::is_inside_folder(rules, c.path, c.bak_dir), c.inside);
}

// The folder must be followed by a separator, so "/bakery/a.txt" is not inside "/bak", and neither
// is "/bak" itself. Files in subfolders do count, unlike with lies_directly_in. Windows cases
// ignore letter case and the kind of separator, so "d:\BAK\IMG_1.jpg" is inside "D:\bak", while
// "/BAK/a.txt" is outside "/bak" under POSIX.
INSTANTIATE_TEST_SUITE_P(Paths, InsideBackupFolder,
                         testing::Values(InsideCase{Flavour::Posix, "/bak/a.txt", "/bak", true},
                                         InsideCase{Flavour::Posix, "/bak/sub/a.txt", "/bak", true},
                                         InsideCase{Flavour::Posix, "/bakery/a.txt", "/bak", false},
                                         InsideCase{Flavour::Posix, "/home/bak/a.txt", "/bak", false},
                                         InsideCase{Flavour::Posix, "/BAK/a.txt", "/bak", false},
                                         InsideCase{Flavour::Posix, "/bak", "/bak", false},
                                         InsideCase{Flavour::Windows, "D:/bak\\IMG_1.jpg", "D:\\bak", true},
                                         InsideCase{Flavour::Windows, "d:\\BAK\\IMG_1.jpg", "D:\\bak", true},
                                         InsideCase{Flavour::Windows, "E:/bak\\IMG_1.jpg", "D:\\bak", false},
                                         InsideCase{Flavour::Windows, "D:/photos\\bak\\IMG_1.jpg", "D:\\bak", false},
                                         InsideCase{Flavour::Windows, "//server/share/bak\\a.txt",
                                                    "//server/share\\bak", true}));

}  // namespace
