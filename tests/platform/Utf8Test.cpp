#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace {

// Paths are ranked by their length in code points, whatever the bytes of each.
TEST(Utf8, CodePointCount)
{
    EXPECT_EQ(velkaro::platform::code_point_count(""), 0u);
    EXPECT_EQ(velkaro::platform::code_point_count("C:\\a.txt"), 8u);
    EXPECT_EQ(velkaro::platform::code_point_count("é中😀𠀀"), 4u);
}

// What a path shows on one line of a log or a terminal: nothing that breaks the line or
// steers the terminal gets through, and everything else is left as it is.
TEST(Utf8, ShownPathEscapesWhatWouldBreakOrSteerALine)
{
    using velkaro::platform::shown_path;
    const struct {
        std::string path, shown;
    } cases[] = {
        {"/srv/照片/猫 1.jpg", "/srv/照片/猫 1.jpg"},
        {"/a\nb\tc", "/a\\x0Ab\\x09c"},
        {"/x\x1b[31mred\x7f", "/x\\x1B[31mred\\x7F"},
        {"/csi\xc2\x9b"
         "2J",
         "/csi\\xC2\\x9B2J"},                         // U+009B, the one-character CSI
        {"/nbsp\xc2\xa0", "/nbsp\xc2\xa0"},           // U+00A0 is printable
        {"/bad\xff\xe4\xb8", "/bad\\xFF\\xE4\\xB8"},  // not UTF-8, or cut off
        {"/emoji\xf0\x9f\x98\x80", "/emoji\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_path(c.path), c.shown) << c.path;
}

}  // namespace
