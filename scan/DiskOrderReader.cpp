#include "scan/DiskOrderReader.h"

#include <memory>
#include <string>

#include "platform/FileReadAhead.h"

namespace velkaro::scan {

namespace {

constexpr std::size_t block_size = 1 << 20;

}  // namespace

DiskOrderReader::DiskOrderReader(const PathStore& paths, const std::vector<ReadOrder::PlacedFile>& files,
                                 std::uint64_t window_bytes)
    : paths_(paths), files_(files), window_bytes_(window_bytes), thread_([this] { read_all(); })
{
}

DiskOrderReader::~DiskOrderReader()
{
    stop();
}

void DiskOrderReader::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    room_freed_.notify_all();
    passed_changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DiskOrderReader::wait_for(std::size_t position)
{
    std::unique_lock<std::mutex> lock(mutex_);
    passed_changed_.wait(lock, [&] { return passed_ > position || stopping_; });
}

void DiskOrderReader::done(std::size_t position)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto read = ahead_.find(position);
    if (read == ahead_.end()) return;
    bytes_ahead_ -= read->second;
    ahead_.erase(read);
    room_freed_.notify_one();
}

void DiskOrderReader::read_all()
{
    // An exception must not leave a thread's body: without memory for its block, the
    // reader steps aside and the workers read for themselves.
    std::unique_ptr<char[]> block;
    try {
        block.reset(new char[block_size]);
    } catch (...) {
    }
    for (std::size_t position = 0; position < files_.size(); ++position) {
        const ReadOrder::PlacedFile& file = files_[position];
        // What fits in half the window is read here; of a larger file, the rest is its
        // worker's to read.
        const std::uint64_t most = window_bytes_ / 2;
        platform::CacheFill fill;
        fill.whole = true;
        if (file.read_ahead && block) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                room_freed_.wait(lock, [&] { return bytes_ahead_ + most <= window_bytes_ || stopping_; });
                if (stopping_) break;
            }
            fill = platform::read_into_cache(paths_[file.handle].text(), most, block.get(), block_size);
            std::lock_guard<std::mutex> lock(mutex_);
            ahead_[position] = fill.bytes;
            bytes_ahead_ += fill.bytes;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            passed_ = position + 1;
        }
        passed_changed_.notify_all();
        if (!fill.whole && fill.bytes >= most) {
            // The worker reads the rest alone: the reader goes on once it is done.
            std::unique_lock<std::mutex> lock(mutex_);
            room_freed_.wait(lock, [&] { return ahead_.count(position) == 0 || stopping_; });
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    passed_ = files_.size();
    passed_changed_.notify_all();
}

}  // namespace velkaro::scan
