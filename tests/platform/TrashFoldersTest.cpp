// Which folders a walk leaves out as trash: most by name only in a volume's root, a NAS's
// thumbnails in any folder, and the user's own trash folder wherever it lies.
#include <gtest/gtest.h>

#include <string>

#include "platform/PathRules.h"
#include "platform/TrashFolders.h"
#include "tests/support/TempFolder.h"

using velkaro::platform::PathRules;
using velkaro::platform::TrashFolders;

namespace {

// One row of a parameterised suite: an entry called name in the folder parent, and whether it
// counts as trash. Both the Windows and the POSIX suite use it, but the POSIX one replaces a
// parent that does not start with "/".
struct TrashCase {
    const char* parent;
    const char* name;
    bool trash;
};

class WindowsTrashFolders : public ::testing::TestWithParam<TrashCase> {};

// Pure rules on Windows: decided from the path, so they are checked on every system.
TEST_P(WindowsTrashFolders, OnlyAtADriveOrShareRoot)
{
    const TrashCase& c = GetParam();
    const PathRules rules = PathRules::windows();
    const TrashFolders trash(rules, "");
    // is_trash takes the parent, the name and the joined path, and the three must agree. Joining
    // with the same rules gives the separator that this parent needs.
    EXPECT_EQ(trash.is_trash(c.parent, c.name, rules.join(c.parent, c.name)), c.trash);
}

INSTANTIATE_TEST_SUITE_P(
    TrashFolders, WindowsTrashFolders,
    ::testing::Values(
        TrashCase{"D:\\", "$RECYCLE.BIN", true}, TrashCase{"D:\\", "$Recycle.Bin", true},
        TrashCase{"d:/", "System Volume Information", true}, TrashCase{"D:\\", "system volume information", true},
        TrashCase{"\\\\server\\share", "$RECYCLE.BIN", true}, TrashCase{"\\\\server\\share\\", "$RECYCLE.BIN", true},
        TrashCase{"D:\\Users", "$RECYCLE.BIN", false}, TrashCase{"D:\\photos\\", "$RECYCLE.BIN", false},
        TrashCase{"D:", "$RECYCLE.BIN", false}, TrashCase{"D:\\", "$RECYCLE.BIN.old", false},
        TrashCase{"D:\\", "RECYCLE.BIN", false},
        // What other systems leave on a camera card or a USB disk, in its root only.
        TrashCase{"D:\\", ".Trashes", true}, TrashCase{"D:\\DCIM", ".Trashes", false},
        TrashCase{"D:\\", ".Trash-1000", true}, TrashCase{"D:\\", ".Trash", true}, TrashCase{"D:\\", ".Trash-", false},
        TrashCase{"D:\\", ".Spotlight-V100", true}, TrashCase{"D:\\", "RECYCLER", true},
        TrashCase{"D:\\", "Recycled", true}, TrashCase{"D:\\old", "RECYCLER", false},
        // A NAS's share: its bins and snapshots in the root, its thumbnails anywhere.
        TrashCase{"\\\\nas\\photo", "#recycle", true}, TrashCase{"\\\\nas\\photo", "#snapshot", true},
        TrashCase{"\\\\nas\\photo\\2019", "#recycle", false}, TrashCase{"\\\\nas\\photo", "@Recycle", true},
        TrashCase{"Z:\\", ".recycle", true}, TrashCase{"Z:\\", ".zfs", true}, TrashCase{"Z:\\", ".snapshot", true},
        TrashCase{"Z:\\2019", ".snapshot", false}, TrashCase{"\\\\nas\\photo\\2019\\春节 回老家", "@eaDir", true},
        TrashCase{"Z:\\2019", ".@__thumb", true}, TrashCase{"Z:\\2019", "eaDir", false}));

TEST(TrashFolders, TheUsersOwnTrashByItsPathAnywhere)
{
    const PathRules rules = PathRules::native();
    velkaro::test::TempFolder tmp;
    const std::string data = tmp / "data";
    // The user's trash is given as a full path below data, which is no volume root, so a match
    // here cannot come from the rule for roots.
    const TrashFolders trash(rules, rules.join(data, "Trash"));
    EXPECT_TRUE(trash.is_trash(data, "Trash", rules.join(data, "Trash")));
    // The same name one level up is a different path and must stay in the walk.
    EXPECT_FALSE(trash.is_trash(tmp.path(), "Trash", rules.join(tmp.path(), "Trash")));
}

#ifndef _WIN32
class PosixTrashFolders : public ::testing::TestWithParam<TrashCase> {};

// "/" is a volume's root; a fresh temporary folder is none.
TEST_P(PosixTrashFolders, OnlyAtAVolumeRoot)
{
    const TrashCase& c = GetParam();
    velkaro::test::TempFolder tmp;
    // A parent without a leading slash stands for a fresh temporary folder, so the text
    // "temporary" itself never reaches is_trash.
    const std::string parent = c.parent[0] == '/' ? c.parent : tmp.path();
    const PathRules rules = PathRules::posix();
    const TrashFolders trash(rules, "");
    EXPECT_EQ(trash.is_trash(parent, c.name, rules.join(parent, c.name)), c.trash) << parent;
}

INSTANTIATE_TEST_SUITE_P(
    TrashFolders, PosixTrashFolders,
    ::testing::Values(TrashCase{"/", ".Trash-1000", true}, TrashCase{"/", ".Trash-0", true},
                      TrashCase{"/", ".Trash", true}, TrashCase{"/", ".Trash-", false},
                      TrashCase{"/", ".Trash-10x", false}, TrashCase{"/", ".trash", false},
                      TrashCase{"temporary", ".Trash-1000", false}, TrashCase{"temporary", ".Trash", false},
                      // Windows's names as a disk from Windows carries them, in any letter case.
                      TrashCase{"/", "$RECYCLE.BIN", true}, TrashCase{"/", "$Recycle.Bin", true},
                      TrashCase{"/", "RECYCLER", true}, TrashCase{"temporary", "$RECYCLE.BIN", false},
                      // The others exactly as their systems write them.
                      TrashCase{"/", "#recycle", true}, TrashCase{"/", "#Recycle", false},
                      TrashCase{"/", ".Trashes", true}, TrashCase{"/", ".trashes", false},
                      TrashCase{"temporary", "#recycle", false}, TrashCase{"temporary", "@eaDir", true},
                      TrashCase{"temporary", ".@__thumb", true}, TrashCase{"temporary", "@eadir", false}));
#endif

}  // namespace
