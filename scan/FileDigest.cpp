#include "FileDigest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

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

Expected<FileDigest> digest_file(platform::InputFile& file)
{
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), sha1(), nullptr) != 1) {
        return digest_error();
    }

    FileDigest result;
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
        result.size += *got;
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
    result.sha1.reserve(2 * digest_length);
    for (unsigned int i = 0; i < digest_length; ++i) {
        result.sha1 += hex_digits[digest[i] >> 4];
        result.sha1 += hex_digits[digest[i] & 0x0F];
    }
    return result;
}

}  // namespace velkaro
