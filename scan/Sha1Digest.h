#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/Expected.h"

struct evp_md_ctx_st;

namespace velkaro::scan {

// SHA-1 fed block by block (OpenSSL's, hardware-accelerated where the processor allows).
class Sha1Digest {
public:
    Sha1Digest();
    ~Sha1Digest();
    Sha1Digest(const Sha1Digest&) = delete;
    Sha1Digest& operator=(const Sha1Digest&) = delete;

    // Starts a new digest; also after finish().
    Expected<void> reset();
    Expected<void> update(const void* data, std::size_t size);
    using Bytes = std::array<unsigned char, 20>;

    // 40 lowercase hexadecimal digits.
    Expected<std::string> finish();
    Expected<Bytes> finish_bytes();
    static std::string hex(const Bytes& bytes);
    // The same 40 digits into out, for callers that keep their own buffer.
    static void write_hex(const Bytes& bytes, char* out);

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

}  // namespace velkaro::scan
