/*
 * Checks path handling as pure text, without touching a disk: splitting a path into prefix, base
 * name and parent folder, joining a name to a folder, cutting off an extension, and naming
 * incomplete copies. The first three run from tables whose rows hold an input and the expected
 * results. Path and join rows also carry a flavour, so Windows and POSIX rules are both tested on
 * every platform.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/IncompleteCopy.h"
#include "platform/PathRules.h"

using velkaro::platform::PathRules;

namespace {

using Flavour = PathRules::Flavour;

// Picks the rules by the row's flavour rather than by the platform the test runs on.
PathRules rules_for(Flavour flavour)
{
    return flavour == Flavour::Windows ? PathRules::windows() : PathRules::posix();
}

const char* name_of(Flavour flavour)
{
    return flavour == Flavour::Windows ? "windows" : "posix";
}

// One path and the three parts expected from it. The parts need not add up to the path, as
// separators between them may be dropped.
struct PrefixCase {
    Flavour flavour;
    std::string path;
    std::string prefix;
    std::string base_name;
    std::string parent_folder;
};

// GoogleTest finds this by argument lookup and prints the row with it when a test fails. It has to
// stay in the namespace of PrefixCase for that.
std::ostream& operator<<(std::ostream& out, const PrefixCase& c)
{
    return out << name_of(c.flavour) << " '" << c.path << "'";
}

class DrivePrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(DrivePrefix, GivesPrefixBaseNameAndParentFolder)
{
    const PrefixCase& c = GetParam();
    const PathRules rules = rules_for(c.flavour);
    EXPECT_EQ(rules.drive_prefix(c.path), c.prefix);
    EXPECT_EQ(rules.base_name(c.path), c.base_name);
    EXPECT_EQ(rules.parent_folder(c.path), c.parent_folder);
}

// A prefix is a letter with a colon, or a server with a share, written with either slash.
// "//server" lacks a share and "//server//x" has an empty one, so neither has a prefix, and "1:"
// is an ordinary name. The parent keeps its separator at a root: "C:/" stays "C:/", and
// "\\server\share\x" gives "\\server\share\". "C:a.txt" gives "C:" with nothing added, because
// "C:/" would be another folder.
INSTANTIATE_TEST_SUITE_P(
    Windows, DrivePrefix,
    testing::Values(
        PrefixCase{Flavour::Windows, "D:/photos\\summer\\b.jpg", "D:", "b.jpg", "D:/photos\\summer"},
        PrefixCase{Flavour::Windows, "c:\\Users\\a.txt", "c:", "a.txt", "c:\\Users"},
        PrefixCase{Flavour::Windows, "C:/", "C:", "", "C:/"},
        PrefixCase{Flavour::Windows, "C:a.txt", "C:", "a.txt", "C:"},
        PrefixCase{Flavour::Windows, "//server/share/docs\\a.txt", "//server/share", "a.txt", "//server/share/docs"},
        PrefixCase{Flavour::Windows, "\\\\server\\share\\x", "\\\\server\\share", "x", "\\\\server\\share\\"},
        PrefixCase{Flavour::Windows, "\\\\Server\\Share", "\\\\Server\\Share", "", "\\\\Server\\Share"},
        PrefixCase{Flavour::Windows, "//server", "", "server", "/"},
        PrefixCase{Flavour::Windows, "//server//x", "", "x", "//server"},
        PrefixCase{Flavour::Windows, "\\photos\\a.jpg", "", "a.jpg", "\\photos"},
        PrefixCase{Flavour::Windows, "photos/a.jpg", "", "a.jpg", "photos"},
        PrefixCase{Flavour::Windows, "1:/a.jpg", "", "a.jpg", "1:"}));

// Here a backslash, a drive letter and a double slash at the start have no special meaning, so the
// prefix is empty throughout. A bare name has the parent ".", and "/" is its own parent. A
// trailing slash leaves an empty base name, and a run of slashes before the name is dropped whole:
// "photos//a.jpg" gives "photos".
INSTANTIATE_TEST_SUITE_P(Posix, DrivePrefix,
                         testing::Values(PrefixCase{Flavour::Posix, "/home/u/a.txt", "", "a.txt", "/home/u"},
                                         PrefixCase{Flavour::Posix, "/home/u/a\\b.txt", "", "a\\b.txt", "/home/u"},
                                         PrefixCase{Flavour::Posix, "C:/x/y", "", "y", "C:/x"},
                                         PrefixCase{Flavour::Posix, "//server/share/x", "", "x", "//server/share"},
                                         PrefixCase{Flavour::Posix, "name", "", "name", "."},
                                         PrefixCase{Flavour::Posix, "/a.txt", "", "a.txt", "/"},
                                         PrefixCase{Flavour::Posix, "/", "", "", "/"},
                                         PrefixCase{Flavour::Posix, "photos//summer/", "", "", "photos//summer"},
                                         PrefixCase{Flavour::Posix, "photos//a.jpg", "", "a.jpg", "photos"}));

struct JoinCase {
    Flavour flavour;
    std::string folder;
    std::string name;
    std::string joined;
};

std::ostream& operator<<(std::ostream& out, const JoinCase& c)
{
    return out << name_of(c.flavour) << " '" << c.folder << "' + '" << c.name << "'";
}

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, AddsOneSeparatorOnlyWhereNoneEndsTheFolder)
{
    const JoinCase& c = GetParam();
    EXPECT_EQ(rules_for(c.flavour).join(c.folder, c.name), c.joined);
}

// Windows rules accept either slash as the end of a folder but add a backslash, so "D:/" gives
// "D:/a" and "D:/photos" gives "D:/photos\summer". Under POSIX rules a backslash is part of the
// name, so a folder ending in one still gets a slash.
INSTANTIATE_TEST_SUITE_P(
    Both, Join,
    testing::Values(JoinCase{Flavour::Windows, "D:/photos", "summer", "D:/photos\\summer"},
                    JoinCase{Flavour::Windows, "D:/photos\\summer", "b.jpg", "D:/photos\\summer\\b.jpg"},
                    JoinCase{Flavour::Windows, "D:/", "a", "D:/a"}, JoinCase{Flavour::Windows, "D:\\", "a", "D:\\a"},
                    JoinCase{Flavour::Windows, "\\\\server\\share", "a", "\\\\server\\share\\a"},
                    JoinCase{Flavour::Posix, "/", "a", "/a"}, JoinCase{Flavour::Posix, "/home/u", "a", "/home/u/a"},
                    JoinCase{Flavour::Posix, "/home/u/", "a", "/home/u/a"},
                    JoinCase{Flavour::Posix, "/home/u\\", "a", "/home/u\\/a"}));

// The extension includes its dot, so base followed by ext gives the name back in each row.
struct ExtensionCase {
    std::string name;
    std::string base;
    std::string ext;
};

std::ostream& operator<<(std::ostream& out, const ExtensionCase& c)
{
    return out << "'" << c.name << "'";
}

class SplitExtension : public testing::TestWithParam<ExtensionCase> {};

TEST_P(SplitExtension, CutsAtTheLastDotUnlessOnlyDotsPrecedeIt)
{
    const ExtensionCase& c = GetParam();
    const velkaro::platform::NameParts parts = PathRules::split_extension(c.name);
    EXPECT_EQ(parts.base, c.base);
    EXPECT_EQ(parts.ext, c.ext);
}

// In ".profile" nothing stands before the last dot, and in "..x" only another dot does, so both
// stay whole. In ".a.b" the part before the last dot is ".a", which has a letter, so ".b" is cut
// off. A dot at the end is an extension of its own: "a." gives "a" and ".".
INSTANTIATE_TEST_SUITE_P(Names, SplitExtension,
                         testing::Values(ExtensionCase{"archive.tar.gz", "archive.tar", ".gz"},
                                         ExtensionCase{"a.b.c", "a.b", ".c"},
                                         ExtensionCase{"photo.JPG", "photo", ".JPG"},
                                         ExtensionCase{"README", "README", ""},
                                         ExtensionCase{".profile", ".profile", ""}, ExtensionCase{"..x", "..x", ""},
                                         ExtensionCase{"..", "..", ""}, ExtensionCase{"a.", "a", "."},
                                         ExtensionCase{".a.b", ".a", ".b"}, ExtensionCase{"", "", ""}));

// A copy still being written is recognised by its name alone, and nothing else is.
TEST(IncompleteCopyName, IsRecognisedAndNothingElseIs)
{
    using velkaro::platform::incomplete_copy_name;
    using velkaro::platform::is_incomplete_copy_name;
    // A second number of 0 is left out of the name, and another one follows after a hyphen.
    EXPECT_EQ(incomplete_copy_name(4711, 0), "velkaro-incomplete-copy-4711.part");
    EXPECT_EQ(incomplete_copy_name(4711, 3), "velkaro-incomplete-copy-4711-3.part");
    EXPECT_TRUE(is_incomplete_copy_name(incomplete_copy_name(4711, 0)));
    EXPECT_TRUE(is_incomplete_copy_name(incomplete_copy_name(4711, 3)));
    // Each name breaks the pattern in one place: no number, an underscore as separator, a third
    // number, text after ".part", a letter among the digits, text in front, or no fixed beginning
    // at all.
    for (const char* other : {"velkaro-incomplete-copy-.part", "velkaro-incomplete-copy-4711_1.part",
                              "velkaro-incomplete-copy-4711-3-1.part", "velkaro-incomplete-copy-4711.part.jpg",
                              "velkaro-incomplete-copy-47a.part", "x-velkaro-incomplete-copy-1.part", "photo.part"}) {
        EXPECT_FALSE(is_incomplete_copy_name(other)) << other;
    }
}

}  // namespace
