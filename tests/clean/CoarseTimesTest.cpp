// A copy saved again between its comparison and its move, on a volume whose times cannot
// show it: FAT through FUSE, as a USB disk is read on Linux, with no change time and write
// times in two-second steps. The save is made of the same size and its time is put back, so
// that the file's status is exactly what was compared; only its content tells. The backup
// folder is on another volume, as /bak always is for a USB disk on Linux, so the copy is
// copied: the saved file ends where it was with its new content, and nothing of it is left
// in the backup folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clean/CleaningRun.h"
#include "record/FileRecord.h"
#include "report/ReportFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestVolume.h"

namespace fs = std::filesystem;
using velkaro::clean::CleaningEvent;
using velkaro::clean::CleaningRun;
using velkaro::clean::StayReason;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

// Rewrites the file in place with other bytes of the same size, and puts its times back.
void save_again_unseen(const std::string& path, const std::string& content)
{
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write_file(path, content);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Case {
    const char* name;
    bool saved_again;
};

class CoarseTimesTest : public ::testing::TestWithParam<Case> {};

TEST_P(CoarseTimesTest, ASaveUnseenByTheTimesNeverLeavesChanged)
{
    const Case& c = GetParam();
    const TempFolder folder;
    const TestVolume volume(TestVolume::Kind::Fat, folder.path());
    if (!volume.refusal().empty()) GTEST_SKIP() << volume.refusal();

    const std::string kept = volume.root() + "/src/a.bin";
    const std::string copy = volume.root() + "/src/1/a.bin";
    write_file(kept, "twin");
    write_file(copy, "twin");
    const std::string bak = folder / "bak";
    const std::string report = folder / "qv.xlsx";
    ASSERT_TRUE(velkaro::report::write_report(
        report, {velkaro::FileRecord{kept, "2024-01-01 08:00:00", "2024-05-01 12:00:00", "h"},
                 velkaro::FileRecord{copy, "2024-01-01 08:00:00", "2024-05-01 12:00:00", "h"}}));

    std::vector<CleaningEvent> events;
    CleaningRun run(
        report, [&events](const CleaningEvent& event) { events.push_back(event); },
        [bak](const std::string&) { return bak; });
    if (c.saved_again) run.set_before_move([&copy](const std::string&) { save_again_unseen(copy, "TWIN"); });
    const velkaro::Expected<velkaro::clean::CleaningSummary> summary = run.run();

    ASSERT_TRUE(summary) << summary.error().message;
    std::string run_events;
    for (const CleaningEvent& event : events) run_events += event.path + ": " + event.detail + "\n";
    SCOPED_TRACE(run_events);
    if (!c.saved_again) {
        EXPECT_EQ(summary->moved, 1u);
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(read_file(bak + "/a.bin"), "twin");
        return;
    }
    EXPECT_EQ(summary->moved, 0u);
    EXPECT_EQ(read_file(copy), "TWIN");
    EXPECT_FALSE(fs::exists(bak + "/a.bin"));
    bool told = false;
    for (const CleaningEvent& event : events) {
        told = told
               || (event.kind == CleaningEvent::Kind::FileStays && event.path == copy
                   && event.reason == StayReason::ChangedSinceCompared);
    }
    EXPECT_TRUE(told) << "no stay of the saved copy for being changed since its comparison";
}

INSTANTIATE_TEST_SUITE_P(Cases, CoarseTimesTest,
                         ::testing::Values(Case{"CopiedToAnotherVolume", false},
                                           Case{"SavedBeforeItsCopyToAnotherVolume", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
