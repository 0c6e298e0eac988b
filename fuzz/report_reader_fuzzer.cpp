// Feeds arbitrary bytes to the report reader as if they were "qv.xlsx" on disk.
//
// The reader must give a table or one line of error text for whatever it is handed: a crash,
// a hang, an allocation out of proportion, a table whose rows do not fit its header, or a
// message that spans lines are all findings.
//
// Most inputs are mutated through their zip container: a random byte change to a packed
// workbook nearly always breaks a checksum, and the reader then never gets past libzip.
// The mutator below unpacks the zip, mutates one part (or drops or renames one) and packs it
// again, mostly without compression, so that later plain byte mutations still land in the
// XML. Every fourth input is mutated as plain bytes, to keep the container itself under fire.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <zip.h>

#include "report/xlsx/read/WorkbookReader.h"
#include "report/xlsx/read/XmlPartParser.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// The input as a file the reader opens by path, without touching the disk.
class InputFile {
public:
    InputFile()
    {
        fd_ = memfd_create("qv.xlsx", 0);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    void replace(const uint8_t* data, size_t size) const
    {
        if (ftruncate(fd_, 0) != 0) {
            std::perror("ftruncate");
            std::abort();
        }
        size_t written = 0;
        while (written < size) {
            const ssize_t got = pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
            if (got <= 0) {
                std::perror("pwrite");
                std::abort();
            }
            written += static_cast<size_t>(got);
        }
    }

    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

[[noreturn]] void finding(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "report reader: %s: %s\n", what, detail.c_str());
    std::abort();
}

struct Part {
    std::string name;
    std::string content;
};

// The parts of a zip held in memory, or nothing when it is not a zip libzip can unpack
// within max_size bytes.
std::optional<std::vector<Part>> unpack(const uint8_t* data, size_t size, size_t max_size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        return std::nullopt;
    }

    std::optional<std::vector<Part>> parts(std::in_place);
    size_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t index = 0; index < count && parts; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0
            || !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE) || stat.size > max_size - total) {
            parts.reset();
            break;
        }
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
        if (!file) {
            parts.reset();
            break;
        }
        Part part{stat.name, std::string(stat.size, '\0')};
        const zip_int64_t got = stat.size == 0 ? 0 : zip_fread(file, part.content.data(), stat.size);
        zip_fclose(file);
        if (got != static_cast<zip_int64_t>(stat.size)) {
            parts.reset();
            break;
        }
        total += stat.size;
        parts->push_back(std::move(part));
    }
    zip_discard(zip);  // frees the source too
    if (parts && parts->empty()) parts.reset();
    return parts;
}

std::optional<std::string> pack(const std::vector<Part>& parts, std::minstd_rand& random)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(buffer);
        return std::nullopt;
    }
    zip_source_keep(buffer);  // the packed bytes are read from it after zip_close

    bool packed = true;
    for (const Part& part : parts) {
        zip_source_t* content = zip_source_buffer(zip, part.content.data(), part.content.size(), 0);
        const zip_int64_t index = content ? zip_file_add(zip, part.name.c_str(), content, ZIP_FL_ENC_RAW) : -1;
        if (index < 0) {
            zip_source_free(content);
            packed = false;
            break;
        }
        const bool deflate = random() % 8 == 0;
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 deflate ? 1 + random() % 9 : 0);
    }
    if (!packed || zip_close(zip) != 0) {
        zip_discard(zip);
        zip_source_free(buffer);
        return std::nullopt;
    }

    std::optional<std::string> bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && zip_source_open(buffer) == 0) {
        bytes.emplace(stat.size, '\0');
        if (zip_source_read(buffer, bytes->data(), stat.size) != static_cast<zip_int64_t>(stat.size)) bytes.reset();
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

// Mutates a text with libFuzzer's own mutations, letting it grow by at most room bytes.
void mutate_text(std::string& text, size_t room)
{
    const size_t size = text.size();
    text.resize(size + room);
    text.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(text.data()), size, size + room));
}

void mutate_parts(std::vector<Part>& parts, size_t room, std::minstd_rand& random)
{
    Part& part = parts[random() % parts.size()];
    switch (random() % 16) {
    case 0:
        if (parts.size() > 1) parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(&part - parts.data()));
        return;
    case 1: mutate_text(part.name, 16); return;
    default: mutate_text(part.content, room); return;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 4 != 0) {
        if (auto parts = unpack(data, size, max_size)) {
            // the zip's own headers take some room too; a packing that ends up too big is dropped
            size_t content_bytes = 0;
            for (const Part& part : *parts) content_bytes += part.content.size();
            const size_t room = max_size > content_bytes ? (max_size - content_bytes) / 2 : 0;
            mutate_parts(*parts, room, random);
            if (auto packed = pack(*parts, random); packed && packed->size() <= max_size) {
                std::memcpy(data, packed->data(), packed->size());
                return packed->size();
            }
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

// Rows are compared by a digest of their places and all their cells.
std::uint64_t row_digest(std::uint64_t digest, const std::vector<std::string>& row,
                         const velkaro::xlsx::RowPlace& place)
{
    digest = (digest ^ place.sheet) * 1099511628211u + place.row;
    for (const std::string& cell : row)
        digest = (digest ^ std::hash<std::string>()(cell)) * 1099511628211u + cell.size();
    return digest * 31 + row.size();
}

// The other way through the reader, with every part unpacked ahead on a thread of its own
// and the rows handed to a sink one by one, as a cleaning run reads a large report, must
// give the same rows at the same places, or the same error, as the plain read of the table.
void same_read_the_other_way(const std::string& path, const velkaro::Expected<velkaro::xlsx::WorkbookTable>& plain)
{
    std::uint64_t count = 0;
    std::uint64_t digest = 0;
    velkaro::xlsx::WorkbookTable table;
    table.row_sink = [&](const std::vector<std::string>&, std::vector<std::string>& row,
                         const velkaro::xlsx::RowPlace& place) {
        ++count;
        digest = row_digest(digest, row, place);
    };
    const auto streamed = velkaro::xlsx::WorkbookReader(0).read(path, std::move(table));
    // Rows handed on are not held, so only the held table can outgrow its memory limit.
    if (!plain && plain.error().message.find("far more memory") != std::string::npos) return;
    if (plain.has_value() != streamed.has_value()) {
        finding(plain ? "rows streamed fail where the table is read" : "rows streamed are read where the table fails",
                plain ? streamed.error().message : plain.error().message);
    }
    if (!plain) {
        if (plain.error().message != streamed.error().message) {
            finding("the error differs when rows are streamed",
                    plain.error().message + " | " + streamed.error().message);
        }
        return;
    }
    std::uint64_t plain_digest = 0;
    for (std::size_t i = 0; i < plain->rows.size(); ++i)
        plain_digest = row_digest(plain_digest, plain->rows[i], plain->row_places[i]);
    if (count != plain->rows.size() || digest != plain_digest || streamed->columns != plain->columns) {
        finding("rows streamed differ from the rows of the table", path);
    }
}

// Worksheets in the plain form are read without expat: expat alone must give the same
// table, or the same error to the line and column.
void same_read_by_expat(const std::string& path, const velkaro::Expected<velkaro::xlsx::WorkbookTable>& plain)
{
    const bool plain_reading = velkaro::xlsx::XmlPartParser::set_plain_reading(false);
    const auto by_expat = velkaro::xlsx::WorkbookReader(UINT64_MAX).read(path);
    velkaro::xlsx::XmlPartParser::set_plain_reading(plain_reading);
    if (plain.has_value() != by_expat.has_value()) {
        finding(plain ? "expat alone fails where the plain reading reads"
                      : "expat alone reads where the plain reading fails",
                plain ? by_expat.error().message : plain.error().message);
    }
    if (!plain) {
        if (plain.error().message != by_expat.error().message) {
            finding("the error differs when expat reads alone",
                    plain.error().message + " | " + by_expat.error().message);
        }
        return;
    }
    if (plain->columns != by_expat->columns || plain->rows != by_expat->rows
        || plain->row_places.size() != by_expat->row_places.size()) {
        finding("expat alone reads another table", path);
    }
    for (std::size_t i = 0; i < plain->row_places.size(); ++i) {
        if (plain->row_places[i].sheet != by_expat->row_places[i].sheet
            || plain->row_places[i].row != by_expat->row_places[i].row) {
            finding("expat alone puts a row at another place", std::to_string(i));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const InputFile input;
    input.replace(data, size);

    // Never unpacked ahead, whatever the size of a part: the plain way.
    const auto table = velkaro::xlsx::WorkbookReader(UINT64_MAX).read(input.path());
    same_read_the_other_way(input.path(), table);
    same_read_by_expat(input.path(), table);
    if (!table) {
        const std::string& message = table.error().message;
        if (message.empty()) finding("an error without text", message);
        for (const char c : message) {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                finding("an error message with a line break or control character", message);
            }
        }
        return 0;
    }
    if (table->columns.empty() && !table->rows.empty()) {
        finding("rows without a header", std::to_string(table->rows.size()) + " rows");
    }
    for (const auto& row : table->rows) {
        if (row.size() != table->columns.size()) {
            finding("a row that does not fit the header",
                    std::to_string(row.size()) + " cells under " + std::to_string(table->columns.size()) + " columns");
        }
    }
    return 0;
}
