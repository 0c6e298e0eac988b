// What the walk leaves out on real mounts, in a mount namespace of this program's own: a
// NAS's folders in a share's root and below it, and the kernel's own file systems. Each
// test is skipped, saying why, where the system lets no mount be made.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/PathRules.h"
#include "platform/TrashFolders.h"
#include "scan/TreeWalker.h"
#include "tests/support/TempFolder.h"

using velkaro::platform::PathRules;
using velkaro::platform::TrashFolders;
using velkaro::scan::TreeWalker;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

std::string system_text(const std::string& call)
{
    return call + ": " + std::strerror(errno);
}

// Entered once, by the first test, while the program has no other thread yet: empty when
// it was, else why not. Mounts made in it vanish with the program.
const std::string& namespace_refusal()
{
    static const std::string refusal = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return system_text("unshare(CLONE_NEWNS)");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return system_text("making / private");
        return {};
    }();
    return refusal;
}

// A file system mounted at where for one test, or a folder bound there read-only.
class Mount {
public:
    // type: the file system to mount, or the type of the one bound_folder lies on.
    Mount(const std::string& where, const char* type, const char* bound_folder = nullptr) : where_(where)
    {
        std::filesystem::create_directories(where);
        error_ = namespace_refusal();
        if (!error_.empty()) return;
        if (bound_folder == nullptr) {
            if (::mount(type, where.c_str(), type, MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                error_ = system_text(std::string("mount -t ") + type);
            }
            return;
        }
        // Read-only, so that nothing here can reach the system's own entries.
        if (::mount(bound_folder, where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error_ = system_text(std::string("mount --bind ") + bound_folder);
        } else if (::mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            error_ = system_text("remount read-only");
            unmount();
        }
    }
    ~Mount()
    {
        if (error_.empty()) unmount();
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    void unmount() const
    {
        // The test's folder is removed after this, with everything in it.
        if (::umount2(where_.c_str(), MNT_DETACH) != 0) std::abort();
    }

    std::string where_;
    std::string error_;
};

struct Walked {
    std::vector<std::string> files;
    TreeWalker::LeftOut left_out;
    std::size_t counted = 0;
};

// Both walks of root, the files of the dispatch walk sorted.
Walked walk(const std::string& root)
{
    const TreeWalker walker(root, TrashFolders(PathRules::posix(), ""));
    Walked walked;
    walked.left_out = walker.visit_files([&walked](const std::vector<std::string>& paths, const std::vector<bool>&) {
        walked.files.insert(walked.files.end(), paths.begin(), paths.end());
    });
    std::sort(walked.files.begin(), walked.files.end());
    walked.counted = walker.count_files(3);
    return walked;
}

struct NameCase {
    const char* name;
    bool left_out_in_root;
    bool left_out_below;
};

class ShareFolderNames : public ::testing::TestWithParam<NameCase> {};

// The share is a mount of its own and the walk's root; "2019" is a folder in it.
TEST_P(ShareFolderNames, LeftOutInTheShareRootOrInAnyFolder)
{
    const NameCase& c = GetParam();
    const TempFolder tmp;
    const std::string share = tmp / "share";
    const Mount volume(share, "tmpfs");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs as a share: " << volume.error();
    const std::string photo = share + "/2019/春节 回老家/IMG_0001.jpg";
    const std::string in_root = share + "/" + c.name + "/IMG_0001.jpg";
    const std::string below = share + "/2019/" + c.name + "/IMG_0001.jpg";
    for (const std::string& file : {photo, in_root, below}) write_file(file, "photo");

    const Walked walked = walk(share);
    std::vector<std::string> expected{photo};
    if (!c.left_out_in_root) expected.push_back(in_root);
    if (!c.left_out_below) expected.push_back(below);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked.files, expected);
    EXPECT_EQ(walked.left_out.trash_folders, std::size_t{c.left_out_in_root} + std::size_t{c.left_out_below});
    EXPECT_EQ(walked.left_out.kernel_folders, 0u);
    EXPECT_EQ(walked.counted, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Walk, ShareFolderNames,
                         ::testing::Values(NameCase{"#recycle", true, false}, NameCase{"#snapshot", true, false},
                                           NameCase{"@eaDir", true, true}, NameCase{"@Recycle", true, false},
                                           NameCase{".@__thumb", true, true}, NameCase{".recycle", true, false},
                                           NameCase{".Trashes", true, false}, NameCase{".Spotlight-V100", true, false},
                                           NameCase{".zfs", true, false}, NameCase{".snapshot", true, false},
                                           NameCase{".Trash-1000", true, false}, NameCase{"$RECYCLE.BIN", true, false},
                                           NameCase{"RECYCLER", true, false}, NameCase{"RECYCLED", true, false},
                                           NameCase{"#Recycle", false, false}, NameCase{"recycle", false, false}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

// The mount table's type of the mount at /dev, or empty.
std::string type_mounted_at_dev()
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        // "28 32 0:5 / /dev rw,nosuid - devtmpfs udev rw"
        const std::size_t point = line.find(' ', line.find(' ', line.find(' ', line.find(' ') + 1) + 1) + 1);
        const std::size_t separator = line.find(" - ");
        if (point == std::string::npos || separator == std::string::npos) continue;
        if (line.compare(point, 6, " /dev ") != 0) continue;
        const std::size_t type = separator + 3;
        return line.substr(type, line.find(' ', type) - type);
    }
    return {};
}

// Wherever in the tree one is mounted, and as the walk's root: devtmpfs, which calls itself
// tmpfs, among them, and a plain tmpfs beside it walked as any folder.
TEST(KernelFileSystems, AreNotEnteredNorListedAsTheRoot)
{
    const TempFolder tmp;
    const std::string tree = tmp / "tree";
    write_file(tree + "/a.txt", "a");
    const Mount proc(tree + "/proc", "proc");
    if (!proc.mounted()) GTEST_SKIP() << "cannot mount a proc in the tree: " << proc.error();
    const Mount sysfs(tree + "/deep/sys", "sysfs");
    const Mount mqueue(tree + "/mq", "mqueue");
    const Mount scratch(tree + "/tmp", "tmpfs");
    ASSERT_TRUE(sysfs.mounted() && mqueue.mounted() && scratch.mounted())
        << sysfs.error() << mqueue.error() << scratch.error();
    write_file(tree + "/tmp/b.txt", "b");
    std::size_t kernel_mounts = 3;
    std::optional<Mount> dev;
    if (type_mounted_at_dev() == "devtmpfs") {
        dev.emplace(tree + "/dev", "devtmpfs", "/dev");
        ASSERT_TRUE(dev->mounted()) << dev->error();
        ++kernel_mounts;
    } else {
        std::printf("note: /dev is no devtmpfs here; the walk is tried without one\n");
    }

    const Walked walked = walk(tree);
    EXPECT_EQ(walked.files, (std::vector<std::string>{tree + "/a.txt", tree + "/tmp/b.txt"}));
    EXPECT_EQ(walked.left_out.kernel_folders, kernel_mounts);
    EXPECT_EQ(walked.left_out.trash_folders, 0u);
    EXPECT_EQ(walked.counted, 2u);

    for (const std::string& root : {tree + "/proc/self", tree + "/deep/sys/kernel", tree + "/mq"}) {
        const Walked inside = walk(root);
        EXPECT_TRUE(inside.files.empty()) << root << ": " << inside.files.size() << " files";
        EXPECT_EQ(inside.left_out.kernel_folders, 1u) << root;
        EXPECT_EQ(inside.counted, 0u) << root;
    }
}

}  // namespace

// The counting walk's sample: so many folders of the tree, each once, each with its first two
// files in listing order, or its one file.
TEST(CountingWalkSample, TakesTheFirstFilesOfFoldersSpreadOverTheTree)
{
    TempFolder tmp;
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 1 + folder % 3; ++file) {
            write_file(tmp / ("tree/f" + std::to_string(folder) + "/" + std::to_string(file)), "x");
        }
    }
    std::filesystem::create_directories(velkaro::test::fs_path(tmp / "tree/empty"));
    TreeWalker::Sample sample;
    sample.folders = 8;
    EXPECT_EQ(TreeWalker(tmp / "tree").count_files(3, &sample), 79u);
    ASSERT_EQ(sample.files.size(), 8u);
    std::vector<std::string> folders;
    for (const std::vector<std::string>& files : sample.files) {
        ASSERT_FALSE(files.empty());
        ASSERT_LE(files.size(), 2u);
        const std::filesystem::path folder = velkaro::test::fs_path(files[0]).parent_path();
        const auto held = std::distance(std::filesystem::directory_iterator(folder), {});
        EXPECT_EQ(files.size(), std::min<std::ptrdiff_t>(held, 2)) << folder;
        if (files.size() == 2) EXPECT_EQ(velkaro::test::fs_path(files[1]).parent_path(), folder);
        folders.push_back(folder.string());
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
}
