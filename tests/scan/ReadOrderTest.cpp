// The order a disk that pays for seeks is read in, and the reads that tell such a disk.
#include <gtest/gtest.h>

#include <vector>

#include "scan/ReadOrder.h"

using velkaro::scan::ReadOrder;
using Placed = ReadOrder::PlacedFile;

namespace {

// Takes the files by value, so a test can pass a braced list and the in-place sort works on this
// function's own copy.
std::vector<std::uint32_t> handles_in_order(std::vector<Placed> files)
{
    ReadOrder::sort(files);
    std::vector<std::uint32_t> handles;
    for (const Placed& file : files) handles.push_back(file.handle);
    return handles;
}

// Records come first by number, 7 then 12 (handles 5, 3), then extents by offset, 4096 twice, 9000
// and 1 << 30 (handles 1, 4, 0, 6). Handle 2 is last although its place, 0, is the lowest number:
// the kind decides before the place does.
TEST(ReadOrder, FollowsTheExtentsAfterTheRecordsAndLeavesTheRestToTheEnd)
{
    // Fake places: extents' byte offsets, inode numbers where there is none.
    EXPECT_EQ(handles_in_order({{9000, 0, Placed::ByExtent, true},
                                {4096, 1, Placed::ByExtent, true},
                                {0, 2, Placed::Elsewhere, false},
                                {12, 3, Placed::ByRecord, true},
                                {4096, 4, Placed::ByExtent, false},
                                {7, 5, Placed::ByRecord, true},
                                {1 << 30, 6, Placed::ByExtent, true}}),
              (std::vector<std::uint32_t>{5, 3, 1, 4, 0, 6, 2}));
    EXPECT_EQ(handles_in_order({}), std::vector<std::uint32_t>{});
}

struct Reads {
    const char* name;
    // Times of single reads, compared with those in `near`, which may be empty.
    std::vector<double> far;
    std::vector<double> near;
    // The answer expected from seeks_shown for these times.
    bool seeks;
};

class SeekProbe : public testing::TestWithParam<Reads> {};

TEST_P(SeekProbe, TellsADiskThatPaysForSeeks)
{
    EXPECT_EQ(ReadOrder::seeks_shown(GetParam().far, GetParam().near), GetParam().seeks);
}

// Slow far reads alone are not enough: 0.004 to 0.006 beside near reads of 0.004 gives false. With
// no near reads, four slow far ones suffice but three do not, nor do two slow among five.
INSTANTIATE_TEST_SUITE_P(
    Disks, SeekProbe,
    testing::Values(Reads{"HardDisk", {0.012, 0.009, 0.015, 0.011, 0.008}, {0.0004, 0.0002, 0.006}, true},
                    Reads{"HardDiskNoFileBeside", {0.012, 0.009, 0.015, 0.011}, {}, true},
                    Reads{"SsdSayingItIsRotational", {0.0001, 0.00012, 0.00009, 0.0003, 0.0001}, {0.0001}, false},
                    Reads{"SlowStickSlowEverywhere", {0.004, 0.005, 0.0045, 0.006}, {0.004, 0.0042}, false},
                    Reads{"TooFewReadsToTell", {0.012, 0.011, 0.014}, {}, false},
                    Reads{"MostReadsFast", {0.012, 0.0001, 0.0001, 0.0002, 0.013}, {}, false}),
    [](const testing::TestParamInfo<Reads>& info) { return std::string(info.param.name); });

}  // namespace
