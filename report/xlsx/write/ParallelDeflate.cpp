/*
 * Compresses text into one raw deflate stream on worker threads and passes the result to a sink in
 * the order the text came. The caller's thread cuts off each piece's dictionary, queues the piece
 * in under_way_, and later takes finished pieces from the front; workers take the oldest untaken
 * piece and compress it without holding the lock. One mutex guards the queue and the taken, done
 * and stopping flags, and one condition variable signals changes both ways. The tail, the CRC, the
 * size and the spare pieces have no lock, so add() and finish() must not run at the same time.
 */
#include "report/xlsx/write/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace velkaro::xlsx {

namespace {

// deflate looks back this far: the end of a piece is all the next one can use of it.
constexpr std::size_t window_bytes = std::size_t{32} << 10;

}  // namespace

ParallelDeflate::ParallelDeflate(int level, unsigned threads, Sink sink)
    : level_(level), sink_(std::move(sink)), max_under_way_(std::size_t{2} * std::max(threads, 1u))
{
    for (unsigned thread = 0; thread < std::max(threads, 1u); ++thread) {
        threads_.emplace_back(&ParallelDeflate::compress_pieces, this);
    }
}

// Workers look for an untaken piece before they look at stopping_, so pieces already queued are
// still compressed before the join returns, though the sink no longer gets them.
ParallelDeflate::~ParallelDeflate()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

Expected<void> ParallelDeflate::add(std::string& piece)
{
    // An empty piece would replace tail_ with an empty string and cost the next piece its
    // dictionary.
    if (piece.empty()) return {};
    return hand_over(piece, false);
}

Expected<void> ParallelDeflate::finish()
{
    // The closing piece has no text of its own: it only carries the Z_FINISH that ends the stream,
    // even when add() was never called.
    std::string nothing;
    if (Expected<void> handed = hand_over(nothing, true); !handed) return handed;
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (under_way_.empty()) return {};
        }
        if (Expected<void> written = write_finished(true); !written) return written;
    }
}

Expected<void> ParallelDeflate::hand_over(std::string& text, bool last)
{
    std::unique_ptr<Piece> piece;
    if (spare_.empty()) {
        piece = std::make_unique<Piece>();
    } else {
        piece = std::move(spare_.back());
        spare_.pop_back();
        piece->taken = piece->done = false;
        piece->error.reset();
    }
    // Takes the end of the previous piece before tail_ is overwritten with the end of this one.
    // For a text of 262,144 bytes the new tail starts at 229,376; a text under 32 KiB is kept
    // whole.
    piece->dictionary.swap(tail_);
    const std::size_t kept = std::min(text.size(), window_bytes);
    tail_.assign(text, text.size() - kept, kept);
    size_ += text.size();
    piece->length = text.size();
    piece->text.swap(text);
    text.clear();
    piece->last = last;
    for (;;) {
        std::size_t count = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            count = under_way_.size();
        }
        // Only the caller's thread adds or removes pieces, so the count still holds after the lock
        // is released. With 4 threads, the ninth piece waits until the front one is written.
        if (count < max_under_way_) break;
        if (Expected<void> written = write_finished(true); !written) return written;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        under_way_.push_back(std::move(piece));
    }
    changed_.notify_all();
    return write_finished(false);
}

Expected<void> ParallelDeflate::write_finished(bool wait_for_front)
{
    for (;;) {
        std::unique_ptr<Piece> front;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wait_for_front) {
                changed_.wait(lock, [this] { return under_way_.empty() || under_way_.front()->done; });
                // Only the first round waits; later rounds take what is already done and return at
                // the first unfinished piece.
                wait_for_front = false;
            }
            if (under_way_.empty() || !under_way_.front()->done) return {};
            front = std::move(under_way_.front());
            under_way_.pop_front();
        }
        if (front->error) return *front->error;
        // Joins the CRC of this piece to that of the text before it, which needs the piece's
        // length; compress() has cleared the text by now.
        crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, front->crc, static_cast<z_off_t>(front->length)));
        if (Expected<void> written = sink_(front->compressed.data(), front->compressed.size()); !written) {
            return written;
        }
        spare_.push_back(std::move(front));
    }
}

void ParallelDeflate::compress_pieces()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Piece* next = nullptr;
        changed_.wait(lock, [this, &next] {
            for (const std::unique_ptr<Piece>& piece : under_way_) {
                if (!piece->taken) {
                    next = piece.get();
                    return true;
                }
            }
            return stopping_;
        });
        if (next == nullptr) return;
        // Marked under the lock, so no other worker picks the same piece. The pointer stays valid
        // while unlocked, because write_finished() removes a piece only once it is done.
        next->taken = true;
        lock.unlock();
        compress(*next, level_);
        lock.lock();
        next->done = true;
        // Wakes everyone, since a single wake-up could reach an idle worker instead of the thread
        // waiting for the front piece.
        changed_.notify_all();
    }
}

void ParallelDeflate::compress(Piece& piece, int level)
{
    piece.crc =
        static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(piece.text.data()), piece.text.size()));
    z_stream stream{};
    // Negative window bits: raw deflate, no zlib header, as a zip entry holds it.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        piece.error = make_error("deflate could not start");
        return;
    }
    if (!piece.dictionary.empty()) {
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(piece.dictionary.data()),
                             static_cast<uInt>(piece.dictionary.size()));
    }
    // A piece but the last ends with an empty stored block, on a byte boundary, with the
    // stream left open for the next piece.
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    piece.compressed.resize(deflateBound(&stream, piece.text.size()) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(piece.text.data());
    stream.avail_in = static_cast<uInt>(piece.text.size());
    std::size_t produced = 0;
    int code = Z_OK;
    for (;;) {
        // Set again in each round, because growing the buffer may move it.
        stream.next_out = reinterpret_cast<Bytef*>(piece.compressed.data() + produced);
        stream.avail_out = static_cast<uInt>(piece.compressed.size() - produced);
        code = deflate(&stream, flush);
        produced = piece.compressed.size() - stream.avail_out;
        if (code == Z_STREAM_ERROR) break;
        // With a sync flush, output space left over shows that everything was flushed; a full
        // buffer may hide more, so the loop doubles it and calls deflate again with the same
        // flush.
        const bool complete = piece.last ? code == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0;
        if (complete) break;
        piece.compressed.resize(piece.compressed.size() * 2);
    }
    deflateEnd(&stream);
    if (code == Z_STREAM_ERROR) {
        piece.error = make_error("deflate failed");
        return;
    }
    piece.compressed.resize(produced);
    piece.text.clear();
    piece.dictionary.clear();
}

}  // namespace velkaro::xlsx
