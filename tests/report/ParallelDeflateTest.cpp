#include "report/xlsx/write/ParallelDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using velkaro::Expected;
using velkaro::xlsx::ParallelDeflate;

namespace {

std::string inflate_raw(const std::string& compressed, std::size_t expected_size)
{
    std::string text(expected_size + 1, '\0');
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(text.size());
    const int code = inflate(&stream, Z_FINISH);
    EXPECT_EQ(code, Z_STREAM_END) << "the pieces do not make one finished stream";
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the stream's end";
    text.resize(stream.total_out);
    inflateEnd(&stream);
    return text;
}

struct Case {
    const char* name;
    unsigned threads;
    std::vector<std::size_t> piece_sizes;
};

class ParallelDeflateTest : public testing::TestWithParam<Case> {};

// Whatever the pieces and however many threads, the output is one raw deflate stream of
// the whole text, in order, with the whole text's CRC and length.
TEST_P(ParallelDeflateTest, PiecesMakeOneStreamOfTheWholeText)
{
    std::mt19937 random(7);
    std::string whole;
    std::string compressed;
    ParallelDeflate deflate(1, GetParam().threads, [&](const char* data, std::size_t size) -> Expected<void> {
        compressed.append(data, size);
        return {};
    });
    std::size_t row = 0;
    for (const std::size_t size : GetParam().piece_sizes) {
        std::string piece;
        // Rows alike but for their numbers, as a worksheet's are, with a random byte now and
        // then so that a piece that lost its order or its neighbour's dictionary shows.
        while (piece.size() < size) {
            piece += "<row r=\"" + std::to_string(++row) + "\"><c><is><t>/photos/IMG_" + std::to_string(random())
                     + ".jpg</t></is></c></row>";
            piece += static_cast<char>(random() & 0xFF);
        }
        piece.resize(size);
        whole += piece;
        ASSERT_TRUE(deflate.add(piece));
        ASSERT_TRUE(piece.empty());
    }
    ASSERT_TRUE(deflate.finish());

    EXPECT_EQ(inflate_raw(compressed, whole.size()), whole);
    EXPECT_EQ(deflate.size(), whole.size());
    EXPECT_EQ(deflate.crc(), crc32_z(0, reinterpret_cast<const Bytef*>(whole.data()), whole.size()));
}

INSTANTIATE_TEST_SUITE_P(Pieces, ParallelDeflateTest,
                         testing::Values(Case{"Nothing", 2, {}}, Case{"OnePiece", 2, {1000}},
                                         Case{"ManyPiecesOneThread", 1, {300000, 5, 262144, 70000, 1, 262144, 262144}},
                                         Case{"ManyPiecesThreeThreads",
                                              3,
                                              {262144, 262144, 262144, 17, 262144, 262144, 262144, 262144, 262144,
                                               100000}}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A sink that fails ends the stream with its error, whether a later piece or the end met it.
TEST(ParallelDeflateFailure, SinkErrorIsReturned)
{
    ParallelDeflate deflate(1, 2, [](const char*, std::size_t) -> Expected<void> {
        return velkaro::make_error("No space left on device");
    });
    Expected<void> done;
    for (int piece = 0; piece < 8 && done; ++piece) {
        std::string text(100000, 'x');
        done = deflate.add(text);
    }
    if (done) done = deflate.finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "No space left on device");
}

}  // namespace
