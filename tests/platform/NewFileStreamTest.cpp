/*
 * Checks that open_new_stream creates a file that was not there, gives a stream that writes bytes
 * as they are, and otherwise returns null with the reason in errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/NewFileStream.h"
#include "tests/support/TempFolder.h"

using velkaro::platform::open_new_stream;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

// A Chinese name, which the ANSI code page of a Western Windows cannot hold, and raw bytes
// that a text-mode stream would translate.
TEST(NewFileStream, CreatesTheFileUnderItsUtf8NameAndWritesBytesUntranslated)
{
    TempFolder tree;
    const std::string path = tree / "报告.xlsx";
    std::FILE* stream = open_new_stream(path);
    ASSERT_NE(stream, nullptr) << std::strerror(errno);
    // The null is added as a string of its own, because a literal converted from a char pointer
    // would end at it.
    const std::string bytes = "a\r\nb\n\x1a" + std::string(1, '\0') + "z";
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
    // Closing flushes the buffered bytes, so it has to succeed before the file is read back.
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(read_file(path), bytes);
}

TEST(NewFileStream, RefusesWhateverStandsAtThePathWithEexistAndLeavesItAlone)
{
    TempFolder tree;
    write_file(tree / "qv.xlsx", "the user's file");
    std::filesystem::create_directory(tree.fs() / "folder");
    for (const char* name : {"qv.xlsx", "folder"}) {
        // Cleared on each pass, so that EEXIST from the first name cannot stand in for the second.
        errno = 0;
        EXPECT_EQ(open_new_stream(tree / name), nullptr) << name;
        EXPECT_EQ(errno, EEXIST) << name;
    }
    EXPECT_EQ(read_file(tree / "qv.xlsx"), "the user's file");
}

TEST(NewFileStream, AMissingFolderIsEnoent)
{
    TempFolder tree;
    errno = 0;
    // The parent folder is what is missing, and it is not made on the way.
    EXPECT_EQ(open_new_stream(tree / "missing/qv.xlsx"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
