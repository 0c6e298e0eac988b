#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Expected.h"

typedef struct zip zip_t;

namespace velkaro::xlsx {

// Where the bytes of a part go as they are unpacked: the sink hands out the buffer to
// fill, so the bytes are not copied again on their way to the XML parser.
class PartSink {
public:
    virtual ~PartSink() = default;
    virtual void* buffer(std::size_t size) = 0;
    // size bytes were put into the last buffer; last is true once, with size 0, at the
    // end of the part. Gives false when the sink needs no more of the part.
    virtual Expected<bool> consume(std::size_t size, bool last) = 0;
    // The part cannot be read on: whatever the sink holds back of what came so far is taken
    // in now, so that a fault in those bytes is told before the fault of the read, as it is
    // where nothing is held back. Gives that fault, if any.
    virtual Expected<void> read_failed() { return {}; }
};

// A workbook's zip container, opened for reading. Parts are streamed, never unpacked
// whole, and a part that would unpack to an implausible size is refused before any of
// it is read, so a zip bomb costs neither memory nor much time.
class XlsxArchive {
public:
    static constexpr std::uint64_t max_part_bytes = std::uint64_t{2} << 30;
    // Up to this size a part may be packed as densely as it likes; beyond it, XML that
    // shrank by more than max_packing_ratio is taken for a zip bomb.
    static constexpr std::uint64_t dense_part_bytes = std::uint64_t{64} << 20;
    static constexpr std::uint64_t max_packing_ratio = 200;

    // Refuses anything but a regular file (a folder or a FIFO at the path) without blocking.
    // Parts larger than unpack_ahead_from bytes are unpacked on a thread of their own.
    static Expected<std::unique_ptr<XlsxArchive>> open(const std::string& path,
                                                       std::uint64_t unpack_ahead_from = UINT64_MAX);
    ~XlsxArchive();
    XlsxArchive(const XlsxArchive&) = delete;
    XlsxArchive& operator=(const XlsxArchive&) = delete;

    // Part names are matched as written, then ignoring case, as the package format asks.
    bool has_part(const std::string& name) const;

    // All parts streamed together may unpack to at most dense_part_bytes plus
    // max_packing_ratio times the archive's size: reading one part again and again (under
    // names that differ only in case, or through entries that share their packed data)
    // costs no more than one dense archive.
    Expected<void> stream_part(const std::string& name, PartSink& sink);

    // The zip entry that a part name finds, so that one part named in two ways is told
    // apart from two parts; -1 when there is none.
    std::int64_t locate(const std::string& name) const;

    // Every unpacked byte handed out so far, over all parts.
    std::uint64_t bytes_streamed() const { return bytes_streamed_; }
    // The size of the archive file, packed.
    std::uint64_t archive_bytes() const { return archive_bytes_; }

    // What one table read from the archive (its rows, or its shared strings) may claim in
    // memory: a fixed allowance plus memory_bytes_per_packed_byte per byte of the archive.
    // XML packs densely, so a limit on the unpacked bytes alone would let a small file
    // claim thousands of times its size; a real report's rows take 5 to 15 times its file.
    static constexpr std::uint64_t memory_bytes_per_packed_byte = 64;
    static constexpr std::uint64_t memory_allowance_bytes = std::uint64_t{16} << 20;
    std::uint64_t memory_budget() const
    {
        return memory_allowance_bytes + archive_bytes_ * memory_bytes_per_packed_byte;
    }

private:
    XlsxArchive(zip_t* zip, std::uint64_t archive_bytes, std::uint64_t unpack_ahead_from);

    zip_t* zip_;
    std::uint64_t archive_bytes_;
    std::uint64_t unpack_ahead_from_;
    std::uint64_t unpack_budget_;
    std::uint64_t bytes_streamed_ = 0;
};

}  // namespace velkaro::xlsx
