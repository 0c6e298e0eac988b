// A scan's root as the walk takes it: every link, "." and ".." in the path resolved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ResolvedFolder.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using velkaro::platform::resolved_folder;
using velkaro::test::TempFolder;

namespace {

#ifndef _WIN32
// Builds links in a temporary folder and asks that several spellings of one folder resolve to the
// same text, which std::filesystem::canonical supplies as the reference.
TEST(ResolvedFolder, LinksDotsAndDoubleDotsGo)
{
    TempFolder tmp;
    fs::create_directories(tmp.fs() / "volume1" / "share" / "sub");
    fs::create_directory(tmp.fs() / "data");
    fs::create_directory_symlink(tmp.fs() / "volume1" / "share", tmp.fs() / "data" / "share");
    // The link's target is relative, so it is read from the folder that holds the link. The path
    // relative-link/share then passes two links: first to data, then on to volume1/share.
    fs::create_directory_symlink("data", tmp.fs() / "relative-link");
    // The temporary folder may itself lie behind a link, so the expected text is resolved too
    // instead of being joined from tmp.
    const std::string real = fs::canonical(tmp.fs() / "volume1" / "share").string();

    // In data/share/sub/.. the link is followed before ".." is applied, so the path ends at
    // volume1/share.
    for (const std::string& given : {tmp / "data/share", tmp / "relative-link/share/", tmp / "data/share/sub/..",
                                     tmp / "./volume1//share/.", real}) {
        const auto resolved = resolved_folder(given);
        ASSERT_TRUE(resolved) << given << ": " << resolved.error().message;
        EXPECT_EQ(*resolved, real) << given;
    }
    EXPECT_EQ(resolved_folder("/").value(), "/");
    EXPECT_FALSE(resolved_folder(tmp / "missing"));
}
#else
// Under Wine a Unix link to a folder shows as a Windows folder link
// (scripts/test-windows.sh makes one on drive D:).
TEST(ResolvedFolder, DriveLetterFormWithTheLinkResolved)
{
    const char* links = std::getenv("VELKARO_TEST_UNIX_FOLDER_LINKS");
    if (links == nullptr || *links == '\0') GTEST_SKIP() << "VELKARO_TEST_UNIX_FOLDER_LINKS is not set";
    const std::string folder = links;
    const auto through_link = resolved_folder(folder + "\\link");
    ASSERT_TRUE(through_link) << through_link.error().message;
    EXPECT_EQ(*through_link, folder + "\\target");
    const auto mixed = resolved_folder(folder + "/target/.");
    ASSERT_TRUE(mixed) << mixed.error().message;
    EXPECT_EQ(*mixed, folder + "\\target");
    // The first two characters are the drive letter and its colon. A drive root keeps its
    // separator, turned into a backslash: "D:/" becomes "D:\".
    const auto root = resolved_folder(folder.substr(0, 2) + "/");
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(*root, folder.substr(0, 2) + "\\");
    EXPECT_FALSE(resolved_folder(folder + "\\missing"));
}
#endif

}  // namespace
