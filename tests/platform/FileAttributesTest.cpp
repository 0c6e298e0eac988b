// The decisions taken from Windows attributes, tested on every build.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/FileAttributes.h"

namespace platform = velkaro::platform;

namespace {

struct AttributeCase {
    std::uint32_t attributes;
    bool cloud_placeholder;
    bool hidden_system;
};

class FileAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(FileAttributes, DecideWhatTheScanAndTheCleanLeaveAlone)
{
    const AttributeCase& c = GetParam();
    EXPECT_EQ(platform::is_cloud_placeholder(c.attributes), c.cloud_placeholder) << std::hex << c.attributes;
    EXPECT_EQ(platform::is_hidden_system(c.attributes), c.hidden_system) << std::hex << c.attributes;
}

// The values of winnt.h: 0x1 read-only, 0x2 hidden, 0x4 system, 0x20 archive, 0x80 normal,
// 0x400 reparse point, 0x1000 offline, 0x80000 pinned, 0x100000 unpinned,
// 0x40000 recall on open, 0x400000 recall on data access.
INSTANTIATE_TEST_SUITE_P(Windows, FileAttributes,
                         testing::Values(AttributeCase{0x80, false, false}, AttributeCase{0x20, false, false},
                                         AttributeCase{0x1 | 0x20, false, false},
                                         // OneDrive: a file online only, and one that is also a reparse point
                                         AttributeCase{0x400000 | 0x20, true, false},
                                         AttributeCase{0x400000 | 0x400 | 0x100000, true, false},
                                         AttributeCase{0x40000, true, false}, AttributeCase{0x1000, true, false},
                                         // kept on this device: the content is here
                                         AttributeCase{0x80000 | 0x400 | 0x20, false, false},
                                         AttributeCase{0x2 | 0x4, false, true},
                                         AttributeCase{0x2 | 0x4 | 0x20 | 0x1, false, true},
                                         AttributeCase{0x2, false, false}, AttributeCase{0x4, false, false},
                                         AttributeCase{0x2 | 0x4 | 0x400000, true, true}));

}  // namespace
