// The worksheet unpacked on a thread of its own comes in order and whole, and its end, or
// its failure, stays given however often the reader asks again: a reader that asked once
// more than it should must not wait forever.
#include <zip.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "report/xlsx/read/UnpackAhead.h"
#include "TestWorkbook.h"

namespace velkaro::xlsx {
namespace {

struct ZipClose {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Every chunk until the end or a failure, then two further calls; the size they gave.
zip_int64_t unpack_all(const std::string& zip_path, std::string& content, std::vector<zip_int64_t>& after)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipClose> zip(zip_open(zip_path.c_str(), ZIP_RDONLY, &error));
    EXPECT_TRUE(zip);
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen(zip.get(), "part.xml", 0));
    EXPECT_TRUE(file);
    const auto unpacking = UnpackAhead::start(file.get(), 4096);
    EXPECT_TRUE(unpacking);
    for (;;) {
        const UnpackAhead::Chunk chunk = unpacking->next();
        if (chunk.size <= 0) {
            for (int i = 0; i < 2; ++i) after.push_back(unpacking->next().size);
            return chunk.size;
        }
        content.append(chunk.data, static_cast<std::size_t>(chunk.size));
    }
}

TEST(UnpackAheadTest, GivesTheWholeEntryInOrderAndThenItsEndOrFailureAgain)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("part.zip").toStdString();
    std::string text;
    for (int i = 0; text.size() < 100000; ++i) text += "<row r=\"" + std::to_string(i) + "\"/>";

    report::testing::write_zip(path, {{"part.xml", text, true}});
    std::string content;
    std::vector<zip_int64_t> after;
    EXPECT_EQ(unpack_all(path, content, after), 0);
    EXPECT_EQ(content, text);
    EXPECT_EQ(after, (std::vector<zip_int64_t>{0, 0}));

    // One byte of the stored text changed: its checksum fails at the end.
    report::testing::write_zip(path, {{"part.xml", text, false}});
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t at = bytes.find("<row r=\"500\"/>");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 8] = '6';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    content.clear();
    after.clear();
    EXPECT_LT(unpack_all(path, content, after), 0);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_LT(after[0], 0);
    EXPECT_LT(after[1], 0);
}

}  // namespace
}  // namespace velkaro::xlsx
