/*
 * Checks fingerprint_file against independent sources: digests from the sha1sum command, local
 * times from the date command, and the change time from stat. Each test builds its files in a
 * TempFolder, with reproducible content and, where times matter, set modification times, then
 * compares the fields of the returned record. Commands run through the shell inherit this
 * process's environment, so a time zone set for a test reaches both sides of a comparison. The
 * failure cases run on another thread under a time limit, so that a blocked call becomes a failed
 * assertion.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "scan/Fingerprint.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WithinSeconds.h"

namespace fs = std::filesystem;
using velkaro::Expected;
using velkaro::FileRecord;
using velkaro::scan::fingerprint_file;
using velkaro::test::TempFolder;
using velkaro::test::within_seconds;
using velkaro::test::write_file;

namespace {

// Returns what the command prints without its trailing line ends, or an empty string if no pipe
// could be opened.
std::string command_output(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    // fread returns 0 at the end of the output or on an error. The count is passed to append
    // because the buffer has no terminating null.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    ::pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

// sha1sum puts the digest before the first space of its line. The path stands in single quotes, so
// it may hold spaces but no single quote.
std::string sha1sum_of(const std::string& path)
{
    const std::string line = command_output("sha1sum -b '" + path + "'");
    return line.substr(0, line.find(' '));
}

std::string date_text(std::int64_t seconds)
{
    return command_output("date -d @" + std::to_string(seconds) + " '+%Y-%m-%d %H:%M:%S'");
}

// The same size and seed give the same bytes. The + 1 lets seed 0 start from state 1.
std::string pseudo_random_bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps; the lowest one merely alternates.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A failed assertion here returns from this helper only, so the calling test runs on.
void set_modified(const std::string& path, std::int64_t seconds, long nanoseconds = 0)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

// Uses EXPECT because ASSERT cannot return from a function with a result; callers must check the
// record before reading it.
Expected<FileRecord> fingerprint_ok(const std::string& path)
{
    Expected<FileRecord> record = fingerprint_file(path);
    EXPECT_TRUE(record.has_value()) << path << ": " << (record ? "" : record.error().message);
    return record;
}

class Digest : public testing::TestWithParam<std::size_t> {};

TEST_P(Digest, IsTheSha1OfTheWholeContentInLowercaseHex)
{
    TempFolder tree;
    const std::string path = tree / "data.bin";
    write_file(path, pseudo_random_bytes(GetParam(), static_cast<unsigned>(GetParam())));
    const std::string expected = sha1sum_of(path);
    // A SHA-1 digest is 160 bits, 40 hex digits. Without this check, a sha1sum that did not run
    // would look like a wrong digest.
    ASSERT_EQ(expected.size(), 40u);

    const auto record = fingerprint_ok(path);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->hash, expected);
}

// Around the block sizes of 8 and 64 KiB: exact multiples need the final empty read.
INSTANTIATE_TEST_SUITE_P(Sizes, Digest,
                         testing::Values(0, 1, 8191, 8192, 8193, 16384, 65535, 65536, 65537, 100000, 200000));

TEST(Fingerprint, EqualContentGivesEqualDigestsAndOneByteMakesThemDiffer)
{
    TempFolder tree;
    const std::string content = pseudo_random_bytes(20000, 7);
    std::string changed = content;
    changed[12345] = static_cast<char>(changed[12345] ^ 1);  // in the second block
    fs::create_directories(tree.fs() / "one" / "deeper");
    const std::string first = tree / "one/photo.jpg";
    const std::string second = tree / "one/deeper/照片 副本.JPG";
    const std::string third = tree / "other.jpg";
    write_file(first, content);
    write_file(second, content);
    write_file(third, changed);
    // A time in 2001 sets this copy apart from the first, written just now, so the equal digests
    // cannot depend on the time.
    set_modified(second, 1000000000);

    const auto a = fingerprint_ok(first);
    const auto b = fingerprint_ok(second);
    const auto c = fingerprint_ok(third);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->hash, b->hash);
    EXPECT_NE(a->modified, b->modified);
    EXPECT_NE(a->hash, c->hash);
    EXPECT_EQ(b->path, second);
}

// Puts a time zone in place for one test, for this process and the commands it runs.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string because the setenv below may invalidate the pointer from
            // getenv.
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set, which differs from TZ set to an empty string, so the destructor
    // unsets it instead.
    std::optional<std::string> old_;
};

TEST(Fingerprint, TimesAreTheChangeAndModificationTimesInLocalTime)
{
    const TimeZone zone("Asia/Shanghai");
    TempFolder tree;
    const std::string path = tree / "a.txt";
    write_file(path, "x");
    const std::int64_t modified = 1709593689;  // 2024-03-04 23:08:09 UTC, the next day in Shanghai
    set_modified(path, modified, 750000000);
    struct stat status {};
    // Read after set_modified, because changing a file's times also moves its change time to now.
    ASSERT_EQ(::stat(path.c_str(), &status), 0);

    const auto record = fingerprint_ok(path);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->modified, date_text(modified));
    // The fraction of 0.75 seconds is cut off, not rounded up to 07:08:10.
    EXPECT_EQ(record->modified, "2024-03-05 07:08:09");
    EXPECT_EQ(record->modified_ns, "1709593689750000000");
    EXPECT_EQ(record->created, date_text(status.st_ctime));
    EXPECT_EQ(record->path, path);
}

TEST(Fingerprint, LinkGivesItsOwnPathWithTheTargetsTimesAndContent)
{
    TempFolder tree;
    const std::string target = tree / "target.bin";
    const std::string link = tree / "link.bin";
    write_file(target, pseudo_random_bytes(9000, 3));
    // The link itself is made now, so a record with the link's own modification time would not
    // match.
    set_modified(target, 1234567890);
    fs::create_symlink(target, link);

    const auto through_link = fingerprint_ok(link);
    const auto direct = fingerprint_ok(target);
    ASSERT_TRUE(through_link && direct);
    EXPECT_EQ(through_link->path, link);
    EXPECT_EQ(through_link->modified, direct->modified);
    EXPECT_EQ(through_link->created, direct->created);
    EXPECT_EQ(through_link->hash, direct->hash);
}

// Runs the fingerprint on another thread, so that a call that blocks shows as a failure.
std::optional<Expected<FileRecord>> fingerprint_within_seconds(const std::string& path, int seconds)
{
    // The path is captured by value, so a call still blocked after the limit does not rely on the
    // caller's string.
    return within_seconds(seconds, [path] { return fingerprint_file(path); });
}

TEST(Fingerprint, FailsWithTheSystemsDescriptionAndNeverBlocks)
{
    TempFolder tree;
    write_file(tree / "bad\xff name.txt", "x");
    fs::create_symlink(tree / "missing", tree.fs() / "dangling");
    fs::create_directory(tree.fs() / "folder");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
    fs::create_symlink(tree / "pipe", tree.fs() / "link_to_pipe");
    struct Row {
        // Strings of its own, since a later strerror call may overwrite the text of an earlier
        // one.
        std::string name;
        std::string message;  // empty: any description will do
    };
    const Row rows[] = {
        {"missing", std::strerror(ENOENT)},
        {"dangling", std::strerror(ENOENT)},
        {"folder", std::strerror(EISDIR)},
        {"pipe", ""},
        {"link_to_pipe", ""},
        {"bad\xff name.txt", "file name is not valid UTF-8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto record = fingerprint_within_seconds(tree / row.name, 10);
        // An empty outer optional means the time ran out; the inner result, checked next, holds
        // the failure itself.
        ASSERT_TRUE(record.has_value()) << "the fingerprint did not return";
        ASSERT_FALSE(record->has_value());
        EXPECT_FALSE(record->error().message.empty());
        if (!row.message.empty()) {
            EXPECT_EQ(record->error().message, row.message);
        }
    }
}

}  // namespace
