#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Expected.h"

namespace velkaro::xlsx {

// One raw deflate stream made of pieces compressed side by side on threads of its own:
// a report's worksheet is hundreds of megabytes of text, and deflating it on the thread
// that writes the rows made that thread the slowest part of a scan. Each piece but the
// last ends on a byte boundary without ending the stream, and starts from the end of the
// piece before it as its dictionary, so the pieces put one after the other, in order, are
// the one stream a single deflate would make, nearly as small.
class ParallelDeflate {
public:
    // Takes compressed bytes in stream order, on the thread that calls add() or finish().
    using Sink = std::function<Expected<void>(const char* data, std::size_t size)>;

    ParallelDeflate(int level, unsigned threads, Sink sink);
    ~ParallelDeflate();  // abandons what is not written yet
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Hands a piece of the text over, and leaves piece empty with the room of a piece done
    // before: the pieces' memory goes round instead of being asked of the system (and
    // zeroed by it) for every piece. The sink gets whatever is compressed by then, in
    // order, and this waits while too many pieces are under way.
    Expected<void> add(std::string& piece);
    // Ends the stream, and gives the sink all of it.
    Expected<void> finish();

    // Of the text handed over, once finished: its CRC-32 and its length.
    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }

private:
    struct Piece {
        std::string text;
        std::size_t length = 0;  // of the text, which goes once it is compressed
        std::string dictionary;
        bool last = false;
        bool taken = false;
        bool done = false;
        std::string compressed;
        std::uint32_t crc = 0;
        std::optional<Error> error;
    };

    Expected<void> hand_over(std::string& text, bool last);
    // Writes the finished pieces at the front, in order; with wait_for_front, waits for the
    // first one to finish.
    Expected<void> write_finished(bool wait_for_front);
    void compress_pieces();
    static void compress(Piece& piece, int level);

    const int level_;
    const Sink sink_;
    std::string tail_;  // the end of the last piece handed over: the next one's dictionary
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::size_t max_under_way_;
    std::vector<std::unique_ptr<Piece>> spare_;  // written, their memory kept for the next ones

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Piece>> under_way_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velkaro::xlsx
