#pragma once

#include <cstddef>
#include <string>

#include "platform/Expected.h"

namespace velkaro::xlsx {

// A zip package written from front to back through minizip, one entry at a time, each
// with a compression level of its own. The file is created exclusively: nothing that
// stands at its path is ever opened.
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
    Expected<void> end_entry();
    // One whole entry.
    Expected<void> add_entry(const std::string& name, const std::string& content, int level);
    // Writes the central directory and closes the file.
    Expected<void> finish();

private:
    Error error_of(const char* what, int code) const;

    void* zip_ = nullptr;
    bool entry_open_ = false;
};

}  // namespace velkaro::xlsx
