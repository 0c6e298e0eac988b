#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "clean/BackupFolder.h"
#include "platform/PathRules.h"

using velkaro::platform::PathRules;

namespace {

using Flavour = PathRules::Flavour;

struct BackupFolderCase {
    Flavour flavour;
    std::string kept_path;
    std::string backup_folder;
};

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

INSTANTIATE_TEST_SUITE_P(
    Paths, BackupFolder,
    testing::Values(
        BackupFolderCase{Flavour::Windows, "D:/photos\\summer\\b.jpg", "D:\\bak"},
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
