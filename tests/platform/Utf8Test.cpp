#include <gtest/gtest.h>

#include "platform/Utf8.h"

namespace {

// Paths are ranked by their length in code points, whatever the bytes of each.
TEST(Utf8, CodePointCount)
{
    EXPECT_EQ(velkaro::platform::code_point_count(""), 0u);
    EXPECT_EQ(velkaro::platform::code_point_count("C:\\a.txt"), 8u);
    EXPECT_EQ(velkaro::platform::code_point_count("é中😀𠀀"), 4u);
}

}  // namespace
