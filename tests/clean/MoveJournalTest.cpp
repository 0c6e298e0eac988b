/*
 * Runs a move journal against real files in a temporary folder and judges it by what is on disk
 * afterwards. Both tests call create, then finish, with a record in between only where a move is
 * wanted. The fixed start time makes the file names predictable.
 */
#include <gtest/gtest.h>
#include <QDateTime>

#include <filesystem>
#include <fstream>
#include <string>

#include "clean/MoveJournal.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using velkaro::clean::ConfirmedCopy;
using velkaro::clean::MoveJournal;

namespace {

class MoveJournalTest : public ::testing::Test {
protected:
    std::string read(const std::string& name) const { return velkaro::test::read_file(temp_ / name); }

    // Declared before folder_, which is initialised from it.
    const velkaro::test::TempFolder temp_;
    const fs::path folder_ = temp_.fs();
    // Gives the 20260304-050607 part of the expected names.
    const QDateTime start_{QDate(2026, 3, 4), QTime(5, 6, 7)};
};

// Never appended to, never replaced: a taken name moves the journal on to the next number.
TEST_F(MoveJournalTest, TakesTheNextNumberWhereTheNameIsTaken)
{
    std::ofstream(folder_ / "velkaro-moves-20260304-050607.jsonl") << "someone else's";
    // A folder takes a name just as a file does: the plain name and _1 are gone, so _2 is next.
    fs::create_directory(folder_ / "velkaro-moves-20260304-050607_1.jsonl");

    MoveJournal journal;
    ASSERT_TRUE(journal.create(folder_.string(), start_));
    EXPECT_EQ(journal.path(), (folder_ / "velkaro-moves-20260304-050607_2.jsonl").string());
    ASSERT_TRUE(journal.record("/a/b.txt", "/bak/b.txt", ConfirmedCopy{4, std::string(40, 'f'), 1000, 5}));
    ASSERT_TRUE(journal.finish());

    EXPECT_EQ(read("velkaro-moves-20260304-050607.jsonl"), "someone else's");
    EXPECT_EQ(read("velkaro-moves-20260304-050607_2.jsonl"),
              MoveJournal::line("/a/b.txt", "/bak/b.txt", ConfirmedCopy{4, std::string(40, 'f'), 1000, 5}) + "\n");
}

TEST_F(MoveJournalTest, AJournalWithoutMovesIsNotLeftBehind)
{
    MoveJournal journal;
    ASSERT_TRUE(journal.create(folder_.string(), start_));
    // The file exists before finish, so the empty folder below shows that finish removed it.
    ASSERT_TRUE(fs::exists(journal.path()));
    ASSERT_TRUE(journal.finish());
    EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
