/*
 * Opens a zip container and streams single entries of it into a caller's sink, 64 KiB at a time.
 * The archive's packed size, taken while opening, fixes one unpacking budget for the life of the
 * object. Streaming finds the entry by name, tests its announced sizes against the limits and what
 * is left of the budget, then loops: get a buffer from the sink, fill it, count the bytes, pass
 * them on. The bytes come from libzip directly or from a second thread, and the loop is the same
 * for both. The count runs on across parts, so each part read leaves less for later ones.
 */
#include "report/xlsx/read/XlsxArchive.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <zip.h>

#include "platform/FileSystem.h"
#include "report/xlsx/CellText.h"
#include "report/xlsx/read/UnpackAhead.h"

namespace velkaro::xlsx {

namespace {

// Also the chunk size given to UnpackAhead, so that a chunk fits the buffer asked of the sink.
constexpr std::size_t chunk_bytes = 64 * 1024;

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

Expected<std::unique_ptr<XlsxArchive>> XlsxArchive::open(const std::string& path, std::uint64_t unpack_ahead_from)
{
    // libzip would block on a FIFO and give a vague "Read error" for a folder.
    const auto status = platform::file_status(path);
    if (!status) return status.error();
    if (status->is_folder) return make_error(std::generic_category().message(EISDIR));
    if (!status->is_regular) return make_error("Not a regular file");

    // What zip_open does, with the archive's size taken on the way for the unpacking budget.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Without a size there is no budget to work out, so such a source counts as a read error.
    if (source && (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))) {
        zip_error_set(&error, ZIP_ER_READ, 0);
        zip_source_free(source);
        source = nullptr;
    }
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!zip) {
        // Only a successful open takes the source over; after a failure it is still ours to free.
        if (source) zip_source_free(source);
        // Copied first, because the text belongs to the error that zip_error_fini clears.
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return make_error(std::move(text));
    }
    zip_error_fini(&error);
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<XlsxArchive>(new XlsxArchive(zip, stat.size, unpack_ahead_from));
}

// The budget stops at UINT64_MAX where the product would wrap. An archive of 1 MiB gets 64 + 200 =
// 264 MiB.
XlsxArchive::XlsxArchive(zip_t* zip, std::uint64_t archive_bytes, std::uint64_t unpack_ahead_from)
    : zip_(zip), archive_bytes_(archive_bytes), unpack_ahead_from_(unpack_ahead_from),
      unpack_budget_(archive_bytes > (UINT64_MAX - dense_part_bytes) / max_packing_ratio
                         ? UINT64_MAX
                         : dense_part_bytes + archive_bytes * max_packing_ratio)
{
}

XlsxArchive::~XlsxArchive()
{
    zip_discard(zip_);
}

std::int64_t XlsxArchive::locate(const std::string& name) const
{
    // The exact name goes first, so that entries differing only in case can each be found.
    zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    return index;
}

bool XlsxArchive::has_part(const std::string& name) const
{
    return locate(name) >= 0;
}

Expected<void> XlsxArchive::stream_part(const std::string& name, PartSink& sink)
{
    const std::string shown = printable_excerpt(name, 200);  // the name comes from the file itself
    const zip_int64_t index = locate(name);
    if (index < 0) return make_error("the workbook has no part " + shown);

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return make_error(shown + ": " + zip_strerror(zip_));
    }
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE)) {
        return make_error(shown + ": the zip entry does not give its size");
    }
    if (stat.size > max_part_bytes) {
        return make_error(shown + " would unpack to " + std::to_string(stat.size)
                          + " bytes, more than a workbook part may hold");
    }
    // Dividing avoids an overflow. A part of 100 MiB needs at least 524,288 packed bytes to pass.
    if (stat.size > dense_part_bytes && stat.size / max_packing_ratio > stat.comp_size) {
        return make_error(shown + " is packed too densely to be a workbook part (" + std::to_string(stat.comp_size)
                          + " bytes unpack to " + std::to_string(stat.size) + ")");
    }

    if (stat.size > unpack_budget_ - bytes_streamed_) {
        return make_error(shown + ": the workbook's parts would unpack to more than " + std::to_string(unpack_budget_)
                          + " bytes, far more than its " + std::to_string(archive_bytes_) + " bytes account for");
    }

    // Declared before the unpacking thread's object and so destroyed after it: the thread has
    // ended before the entry is closed, on every return below.
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0));
    if (!file) return make_error(shown + ": " + zip_strerror(zip_));

    // A large part is unpacked on a thread of its own while its text is parsed here.
    const std::unique_ptr<UnpackAhead> unpacking =
        stat.size > unpack_ahead_from_ ? UnpackAhead::start(file.get(), chunk_bytes) : nullptr;
    std::uint64_t part_bytes = 0;
    for (;;) {
        void* buffer = sink.buffer(chunk_bytes);
        if (!buffer) return make_error(shown + ": out of memory");
        zip_int64_t got = 0;
        // Null for a smaller part, and also where no thread could be started.
        if (unpacking) {
            const UnpackAhead::Chunk chunk = unpacking->next();
            if (chunk.size < 0) {
                if (const Expected<void> taken = sink.read_failed(); !taken) return taken.error();
                return make_error(shown + ": " + unpacking->error());
            }
            got = chunk.size;
            // Copied at once, since the following next() gives the chunk back to be refilled.
            std::memcpy(buffer, chunk.data, static_cast<std::size_t>(got));
        } else {
            got = zip_fread(file.get(), buffer, chunk_bytes);
            if (got < 0) {
                if (const Expected<void> taken = sink.read_failed(); !taken) return taken.error();
                return make_error(shown + ": " + zip_file_strerror(file.get()));
            }
        }
        part_bytes += static_cast<std::uint64_t>(got);
        bytes_streamed_ += static_cast<std::uint64_t>(got);
        // libzip checks the size and checksum at the end; this only keeps a lying header
        // from feeding the parser more than it announced.
        if (part_bytes > stat.size) return make_error(shown + ": the zip entry holds more than it announces");
        const auto more = sink.consume(static_cast<std::size_t>(got), got == 0);
        if (!more) return more.error();
        // The end is passed to the sink as a call with size 0 before returning; a sink that needs
        // no more leaves the rest unread, which is a success too.
        if (got == 0 || !*more) return {};
    }
}

}  // namespace velkaro::xlsx
