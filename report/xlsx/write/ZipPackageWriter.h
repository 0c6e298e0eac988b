#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Expected.h"
#include "report/xlsx/write/ParallelDeflate.h"

namespace velkaro::xlsx {

// A zip package written from front to back through minizip, one entry at a time, each
// with a compression level of its own. The file is created exclusively: nothing that
// stands at its path is ever opened. An entry written in parts is deflated on threads of
// its own, beside the thread that writes it.
class ZipPackageWriter {
public:
    // Entries whose text may reach 4 GiB need the zip64 extensions; smaller ones stay
    // plain, as most readers expect.
    static constexpr unsigned long long max_plain_entry_bytes = 0xF0000000ull;

    ZipPackageWriter() = default;
    ~ZipPackageWriter();  // closes without completing; the caller removes the file
    ZipPackageWriter(const ZipPackageWriter&) = delete;
    ZipPackageWriter& operator=(const ZipPackageWriter&) = delete;

    // ErrorCode::AlreadyExists when anything stands at path.
    Expected<void> create(const std::string& path);
    Expected<void> begin_entry(const std::string& name, int level);
    Expected<void> write(const char* data, std::size_t size);
    // The same, taking text's memory over and leaving it empty with the room of an earlier
    // piece, for the next text.
    Expected<void> write(std::string& text);
    Expected<void> end_entry();
    // One whole entry.
    Expected<void> add_entry(const std::string& name, const std::string& content, int level);
    // Writes the central directory and closes the file.
    Expected<void> finish();

private:
    Error error_of(const char* what, int code) const;
    Expected<void> write_compressed(const char* data, std::size_t size);

    void* zip_ = nullptr;
    bool entry_open_ = false;
    std::unique_ptr<ParallelDeflate> deflate_;  // of the entry written in parts
    std::string piece_;                         // its text not yet handed to deflate_
};

}  // namespace velkaro::xlsx
