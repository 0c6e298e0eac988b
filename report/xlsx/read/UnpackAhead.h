#pragma once

// Two threads, one zip entry:
//
//   unpacking thread                              reader (XlsxArchive::stream_part)
//   zip_fread -> a free chunk --- filled_ ---->   next(): copies it into the XML parser
//            <------------------- free_ ------   next() again: the chunk goes back
//
// Four chunks of 64 KiB go round; the unpacking waits while none is free, the reader while
// none is filled. The zip file is touched by the unpacking thread alone.

#include <zip.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkaro::xlsx {

// Unpacks one zip entry on a thread of its own, a few chunks ahead of its reader: with two
// cores, unpacking a large worksheet and parsing it overlap instead of taking turns. The
// file is used by that thread alone until the object is gone.
class UnpackAhead {
public:
    struct Chunk {
        const char* data = nullptr;
        zip_int64_t size = 0;  // 0 at the end of the entry, negative after a failure
    };

    // Nothing where no thread can be started: the entry is then read the plain way.
    static std::unique_ptr<UnpackAhead> start(zip_file_t* file, std::size_t chunk_bytes);
    ~UnpackAhead();  // stops the thread and waits for it
    UnpackAhead(const UnpackAhead&) = delete;
    UnpackAhead& operator=(const UnpackAhead&) = delete;

    // The next chunk, in order; the memory of the one before goes back to the unpacking.
    // After the end or a failure, every further call gives that end or failure again.
    Chunk next();
    // libzip's description of the failure, once next() gave a negative size.
    std::string error() const;

private:
    static constexpr std::size_t chunk_count = 4;

    UnpackAhead(zip_file_t* file, std::size_t chunk_bytes);
    void unpack();

    zip_file_t* file_;
    std::size_t chunk_bytes_;
    std::vector<std::unique_ptr<char[]>> memory_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;                            // chunks the unpacking may fill
    std::deque<std::pair<std::size_t, zip_int64_t>> filled_;  // chunks and their sizes, in order
    bool stopping_ = false;
    bool ended_ = false;        // the reader has been given the end or a failure
    zip_int64_t end_size_ = 0;  // which of the two
    std::string error_;
    std::size_t in_use_ = chunk_count;  // the chunk the reader holds, if any
    std::thread thread_;
};

}  // namespace velkaro::xlsx
