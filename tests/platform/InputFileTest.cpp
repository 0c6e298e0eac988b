/*
 * Checks how a file is opened and read to its end, and how reading ahead behaves, against real
 * entries in a temporary folder. Reads go block by block, where a count of zero marks the end and
 * a failure comes back as an error value with a message. Calls that could block run under a time
 * limit, which adds a layer to the result: an empty outer optional means the call did not return
 * in time, and the value inside is what the call gave back. Pipe, socket and device cases exist
 * only outside Windows.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/FileReadAhead.h"
#include "platform/InputFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WithinSeconds.h"

namespace fs = std::filesystem;
using velkaro::ErrorCode;
using velkaro::platform::InputFile;
using velkaro::test::TempFolder;
using velkaro::test::within_seconds;
using velkaro::test::write_file;

namespace {

TEST(InputFile, ReadsTheRawBytesBlockByBlockUntilAnEmptyRead)
{
    TempFolder tree;
    std::string content(10000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The pattern repeats every 251 bytes, which does not divide 4096, so the blocks differ:
        // the second starts with 4096 % 251 = 80, and a repeated or swapped block would fail the
        // comparison.
        content[i] = static_cast<char>(i % 251);
    }
    // Six bytes replace six, so the length stays 10000. Windows text mode would shorten CR LF and
    // take 0x1a for the end.
    content.replace(0, 6, "a\r\nb\n\x1a");  // nothing may be translated
    write_file(tree / "data.bin", content);

    InputFile file;
    ASSERT_TRUE(file.open(tree / "data.bin").has_value());
    std::string read_back;
    std::vector<std::size_t> block_sizes;
    char block[4096];
    for (;;) {
        const auto got = file.read(block, sizeof block);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        block_sizes.push_back(*got);
        if (*got == 0) {
            break;
        }
        read_back.append(block, *got);
    }
    EXPECT_EQ(read_back, content);
    // After two full blocks, 10000 - 8192 = 1808 bytes are left; the final zero is recorded before
    // the loop breaks.
    EXPECT_EQ(block_sizes, (std::vector<std::size_t>{4096, 4096, 1808, 0}));
    EXPECT_TRUE(file.close().has_value());
}

// Opens on another thread, so that an open that blocks shows as a failure, not a hang.
std::optional<velkaro::Expected<void>> open_within_seconds(const std::string& path, int seconds)
{
    // The path is captured by copy and the file is local to the lambda, so an open that is still
    // blocked uses nothing of the caller's frame.
    return within_seconds(seconds, [path] {
        InputFile file;
        return file.open(path);
    });
}

TEST(InputFile, RefusesWhatIsNotARegularFileWithoutBlocking)
{
    TempFolder tree;
    fs::create_directory(tree.fs() / "folder");
    struct Row {
        std::string name;
        std::string message;  // empty: any description will do
    };
    std::vector<Row> rows{{"folder", std::strerror(EISDIR)}};
#ifndef _WIN32
    // Nobody opens this pipe for writing, so an ordinary blocking open for reading would wait.
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
    rows.push_back({"pipe", ""});
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = tree / "socket";
    // Strictly less, because strcpy also writes the terminating zero.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // Binding alone creates the socket's entry in the folder; no connection is needed.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    rows.push_back({"socket", ""});
    rows.push_back({"/dev/null", ""});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.name[0] == '/' ? row.name : tree / row.name;
        const auto opened = open_within_seconds(path, 10);
        ASSERT_TRUE(opened.has_value()) << "open did not return";
        ASSERT_FALSE(opened->has_value());
        EXPECT_FALSE(opened->error().message.empty());
        if (!row.message.empty()) {
            EXPECT_EQ(opened->error().message, row.message);
        }
    }
#ifndef _WIN32
    ::close(listener);
#endif
}

// Reading ahead asks for a file's bytes and nothing else: whatever stands at the path, it
// returns at once, and it changes nothing there.
TEST(FileReadAhead, ReturnsAtOnceWhateverStandsThereAndChangesNothing)
{
    TempFolder tree;
    write_file(tree / "data.bin", "twin");
    fs::create_directory(tree.fs() / "folder");
    std::vector<std::string> names{"data.bin", "folder", "missing"};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((tree / "pipe").c_str(), (tree / "link").c_str()), 0);
    names.insert(names.end(), {"pipe", "link"});
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = tree / name;
        const auto done = within_seconds(10, [path] {
            // The buffer belongs to the lambda, so it lives as long as the call that may write to
            // it.
            std::string scratch(16, '\0');
            velkaro::platform::read_ahead(path, 1 << 20, scratch.data(), scratch.size());
            return true;
        });
        EXPECT_TRUE(done.has_value()) << "reading ahead did not return";
    }
    EXPECT_EQ(velkaro::test::read_file(tree / "data.bin"), "twin");
}

TEST(InputFile, MissingFileIsNotFound)
{
    TempFolder tree;
    InputFile file;
    const auto opened = file.open(tree / "missing");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code, ErrorCode::NotFound);
    EXPECT_FALSE(opened.error().message.empty());
}

}  // namespace
