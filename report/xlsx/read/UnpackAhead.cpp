/*
 * Reads a zip entry on a second thread while the caller works on what is already unpacked. A fixed
 * set of buffers goes round: unpack() takes one from free_, fills it and queues it in filled_, and
 * next() hands it out and gives back the one before. A single thread reads and both queues are
 * first in, first out, so the bytes keep their order.
 */
#include "report/xlsx/read/UnpackAhead.h"

#include <system_error>

namespace velkaro::xlsx {

UnpackAhead::UnpackAhead(zip_file_t* file, std::size_t chunk_bytes) : file_(file), chunk_bytes_(chunk_bytes)
{
    for (std::size_t i = 0; i < chunk_count; ++i) {
        memory_.push_back(std::unique_ptr<char[]>(new char[chunk_bytes_]));
        free_.push_back(i);
    }
}

std::unique_ptr<UnpackAhead> UnpackAhead::start(zip_file_t* file, std::size_t chunk_bytes)
{
    std::unique_ptr<UnpackAhead> unpacking(new UnpackAhead(file, chunk_bytes));
    try {
        unpacking->thread_ = std::thread(&UnpackAhead::unpack, unpacking.get());
    } catch (const std::system_error&) {
        return nullptr;  // the thread never ran, so nothing of the entry has been read
    }
    return unpacking;
}

UnpackAhead::~UnpackAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Waits for a zip_fread() still running, as it writes into memory_ and uses file_.
    if (thread_.joinable()) thread_.join();
}

void UnpackAhead::unpack()
{
    for (;;) {
        std::size_t chunk = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
            if (stopping_) return;
            chunk = free_.front();
            free_.pop_front();
        }
        // Done without the lock, so next() can go on meanwhile; the chunk is in neither queue and
        // belongs to this thread.
        const zip_int64_t got = zip_fread(file_, memory_[chunk].get(), chunk_bytes_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Stored before the chunk is queued, so whoever receives the negative size finds the
            // message.
            if (got < 0) error_ = zip_file_strerror(file_);
            filled_.emplace_back(chunk, got);
        }
        changed_.notify_all();
        if (got <= 0) return;  // the end of the entry, or a failure: nothing follows
    }
}

UnpackAhead::Chunk UnpackAhead::next()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The thread fills nothing more, so waiting would never end; the final size is repeated
    // instead.
    if (ended_) return Chunk{nullptr, end_size_};
    // Asking again releases the previous chunk, so its bytes stay valid until then; chunk_count
    // means none is out.
    if (in_use_ < chunk_count) {
        free_.push_back(in_use_);
        in_use_ = chunk_count;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !filled_.empty(); });
    const auto [chunk, size] = filled_.front();
    filled_.pop_front();
    in_use_ = chunk;
    if (size <= 0) {
        ended_ = true;  // the unpacking has stopped: nothing more will be filled
        end_size_ = size;
    }
    return Chunk{memory_[chunk].get(), size};
}

std::string UnpackAhead::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

}  // namespace velkaro::xlsx
