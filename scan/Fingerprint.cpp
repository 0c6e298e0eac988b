#include "Fingerprint.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "FileSystem.h"
#include "InputFile.h"
#include "Utf8.h"

namespace velkaro {

namespace {

constexpr std::size_t block_size = 8192;

const EVP_MD* sha1()
{
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    // Fetched once: an implicit fetch per file would take a lock shared by every worker.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (fetched != nullptr) {
        return fetched;
    }
#endif
    return EVP_sha1();
}

Error digest_error()
{
    const unsigned long code = ERR_get_error();
    if (code == 0) {
        return make_error("SHA-1 digest failed");
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return make_error(text);
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

const char hex_digits[] = "0123456789abcdef";

}  // namespace

Expected<FileRecord> fingerprint_file(const std::string& path)
{
    // Linux allows any bytes but '/' and NUL in a name; such a path could not be shown,
    // stored in the report or handed back to the system faithfully, so it is refused here.
    if (!is_valid_utf8(path)) {
        return make_error("file name is not valid UTF-8");
    }

    // The times come from the opened file, before any of its content is read: one look-up
    // of the path, and the times and the content are sure to be of the same file.
    platform::InputFile file;
    const Expected<void> opened = file.open(path);
    if (!opened) {
        return opened.error();
    }
    Expected<std::string> created = platform::format_local_time(file.status().created);
    if (!created) {
        return created.error();
    }
    Expected<std::string> modified = platform::format_local_time(file.status().modified);
    if (!modified) {
        return modified.error();
    }

    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), sha1(), nullptr) != 1) {
        return digest_error();
    }

    unsigned char block[block_size];
    for (;;) {
        const Expected<std::size_t> got = file.read(block, block_size);
        if (!got) {
            return got.error();  // the file closes on the way out
        }
        if (*got == 0) {
            break;
        }
        if (EVP_DigestUpdate(context.get(), block, *got) != 1) {
            return digest_error();
        }
    }
    const Expected<void> closed = file.close();
    if (!closed) {
        return closed.error();
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digest_length) != 1) {
        return digest_error();
    }
    std::string hash;
    hash.reserve(2 * digest_length);
    for (unsigned int i = 0; i < digest_length; ++i) {
        hash += hex_digits[digest[i] >> 4];
        hash += hex_digits[digest[i] & 0x0F];
    }

    return FileRecord{path, std::move(*created), std::move(*modified), std::move(hash)};
}

}  // namespace velkaro
