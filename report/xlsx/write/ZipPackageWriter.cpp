#include "report/xlsx/write/ZipPackageWriter.h"

#include <minizip/zip.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/NewFileStream.h"

namespace velkaro::xlsx {

namespace {

constexpr std::size_t file_buffer_bytes = std::size_t{1} << 20;
// The text of an entry written in parts is deflated in pieces of about this size: large
// enough that a piece's thread handover costs nothing beside its compression.
constexpr std::size_t piece_bytes = std::size_t{256} << 10;

// Two deflating threads keep up with one thread writing rows; more only take cores from
// whatever else the program does.
unsigned deflate_threads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
}

// minizip opens with "wb", which would truncate whatever stands at the path; this creates
// a new file or fails. The large buffer saves a system call every few rows.
voidpf ZCALLBACK open_exclusively(voidpf, const void* filename, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* file = platform::open_new_stream(static_cast<const char*>(filename));
    if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, file_buffer_bytes);
    return file;
}

zip_fileinfo entry_info()
{
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return info;
}

}  // namespace

ZipPackageWriter::~ZipPackageWriter()
{
    deflate_.reset();
    if (zip_ != nullptr) {
        if (entry_open_) zipCloseFileInZipRaw64(zip_, 0, 0);
        zipClose(zip_, nullptr);
    }
}

Error ZipPackageWriter::error_of(const char* what, int code) const
{
    // minizip reports a failed write or seek as Z_ERRNO, with the reason left in errno.
    if (code == Z_ERRNO && errno != 0) return make_error(std::generic_category().message(errno));
    return make_error(std::string(what) + " failed (" + std::to_string(code) + ")");
}

Expected<void> ZipPackageWriter::create(const std::string& path)
{
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = open_exclusively;
    errno = 0;
    zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip_ == nullptr) {
        const int error = errno != 0 ? errno : EIO;
        return make_error(std::generic_category().message(error),
                          error == EEXIST ? ErrorCode::AlreadyExists : ErrorCode::Failure);
    }
    return {};
}

Expected<void> ZipPackageWriter::begin_entry(const std::string& name, int level)
{
    const zip_fileinfo info = entry_info();
    errno = 0;
    // Raw: minizip takes the deflated bytes as they are, and their CRC and length at the end.
    const int code =
        zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 1, 0);
    if (code != ZIP_OK) return error_of("starting a zip entry", code);
    entry_open_ = true;
    deflate_ = std::make_unique<ParallelDeflate>(
        level, deflate_threads(), [this](const char* data, std::size_t size) { return write_compressed(data, size); });
    return {};
}

Expected<void> ZipPackageWriter::write(const char* data, std::size_t size)
{
    piece_.append(data, size);
    if (piece_.size() < piece_bytes) return {};
    return deflate_->add(piece_);
}

Expected<void> ZipPackageWriter::write(std::string& text)
{
    if (piece_.empty() && text.size() >= piece_bytes) return deflate_->add(text);
    Expected<void> written = write(text.data(), text.size());
    text.clear();
    return written;
}

Expected<void> ZipPackageWriter::write_compressed(const char* data, std::size_t size)
{
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        errno = 0;
        const int code = zipWriteInFileInZip(zip_, data, chunk);
        if (code != ZIP_OK) return error_of("writing a zip entry", code);
        data += chunk;
        size -= chunk;
    }
    return {};
}

Expected<void> ZipPackageWriter::end_entry()
{
    Expected<void> done = deflate_->add(piece_);
    if (done) done = deflate_->finish();
    const std::uint64_t size = deflate_->size();
    const std::uint32_t crc = deflate_->crc();
    deflate_.reset();
    if (!done) return done;
    entry_open_ = false;
    errno = 0;
    const int code = zipCloseFileInZipRaw64(zip_, size, crc);
    if (code != ZIP_OK) return error_of("closing a zip entry", code);
    return {};
}

Expected<void> ZipPackageWriter::add_entry(const std::string& name, const std::string& content, int level)
{
    const zip_fileinfo info = entry_info();
    errno = 0;
    int code = zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 0);
    if (code != ZIP_OK) return error_of("starting a zip entry", code);
    errno = 0;
    code = zipWriteInFileInZip(zip_, content.data(), static_cast<unsigned>(content.size()));
    if (code == ZIP_OK) {
        errno = 0;
        code = zipCloseFileInZip(zip_);
        if (code != ZIP_OK) return error_of("closing a zip entry", code);
        return {};
    }
    Error error = error_of("writing a zip entry", code);
    zipCloseFileInZip(zip_);
    return error;
}

Expected<void> ZipPackageWriter::finish()
{
    void* zip = zip_;
    zip_ = nullptr;
    errno = 0;
    const int code = zipClose(zip, nullptr);
    if (code != ZIP_OK) return error_of("closing the zip file", code);
    return {};
}

}  // namespace velkaro::xlsx
