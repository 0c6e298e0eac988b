/*
 * Computes SHA-1 through one OpenSSL context that each object owns and reuses from digest to
 * digest. The order is reset(), then update() per block, then finish() or finish_bytes(); update()
 * uses the context unchecked, so reset() must have succeeded first. OpenSSL failures come back as
 * Expected errors.
 */
#include "scan/Sha1Digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace velkaro::scan {

namespace {

const EVP_MD* sha1()
{
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    // Fetched once: an implicit fetch per file would take a lock shared by every worker.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    // A failed fetch is remembered too, so every later call takes the EVP_sha1() fallback.
    if (fetched != nullptr) {
        return fetched;
    }
#endif
    return EVP_sha1();
}

Error digest_error()
{
    // Takes the oldest entry off this thread's OpenSSL error queue; 0 means it was empty.
    const unsigned long code = ERR_get_error();
    if (code == 0) {
        return make_error("SHA-1 digest failed");
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return make_error(text);
}

const char hex_digits[] = "0123456789abcdef";

}  // namespace

void Sha1Digest::ContextFree::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha1Digest::Sha1Digest() : context_(EVP_MD_CTX_new()) {}

Sha1Digest::~Sha1Digest() = default;

Expected<void> Sha1Digest::reset()
{
    // The constructor cannot report a failed allocation, so a null context surfaces here.
    if (!context_ || EVP_DigestInit_ex(context_.get(), sha1(), nullptr) != 1) {
        return digest_error();
    }
    return {};
}

Expected<void> Sha1Digest::update(const void* data, std::size_t size)
{
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
        return digest_error();
    }
    return {};
}

Expected<Sha1Digest::Bytes> Sha1Digest::finish_bytes()
{
    Bytes bytes{};
    unsigned int digest_length = 0;
    if (EVP_DigestFinal_ex(context_.get(), bytes.data(), &digest_length) != 1 || digest_length != bytes.size()) {
        return digest_error();
    }
    return bytes;
}

void Sha1Digest::write_hex(const Bytes& bytes, char* out)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High nibble first: 0xA7 becomes 'a', '7'. No terminator is written, so out needs room
        // for exactly 40 characters.
        out[2 * i] = hex_digits[bytes[i] >> 4];
        out[2 * i + 1] = hex_digits[bytes[i] & 0x0F];
    }
}

std::string Sha1Digest::hex(const Bytes& bytes)
{
    std::string hash(2 * bytes.size(), '\0');
    write_hex(bytes, hash.data());
    return hash;
}

Expected<std::string> Sha1Digest::finish()
{
    const Expected<Bytes> bytes = finish_bytes();
    if (!bytes) {
        return bytes.error();
    }
    return hex(*bytes);
}

}  // namespace velkaro::scan
