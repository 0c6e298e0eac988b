/*
 * Checks, writes and counts UTF-8 byte by byte and makes text fit for one line of output, with no
 * state kept between calls. shown_path cuts out one character at a time and leaves the verdict on
 * it to is_valid_utf8. append_utf8 is looser than that check and writes surrogates too, while
 * code_point_count takes its input as valid without looking.
 */
#include "platform/Utf8.h"

namespace velkaro::platform {

bool is_valid_utf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80;   // the bounds of the second byte rule out overlong
        unsigned char high = 0xBF;  // forms, surrogates and code points beyond U+10FFFF
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 9F BF would spell U+07FF, which fits two bytes, and ED A0 80 the surrogate
            // U+D800.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 8F BF BF would spell U+FFFF, which fits three bytes, and F4 90 80 80 would be
            // U+110000.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // A continuation byte without a lead, C0 or C1, which could only begin overlong forms,
            // or F5 and above.
            return false;
        }
        // Must come before the reads below: a character cut off by the end of the text is refused,
        // not read past.
        if (size - i < length) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // U+20AC splits into 2, 02 and 2C (hex), giving E2 82 AC.
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::size_t code_point_count(std::string_view utf8)
{
    // Every code point has exactly one byte that is not a continuation byte (10xxxxxx).
    std::size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++count;
    }
    return count;
}

std::string shown_path(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto escape = [](std::string& out, unsigned char byte) {
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    };
    std::string shown;
    shown.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                escape(shown, byte);
            } else {
                shown += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        // Only a guess from the lead byte: 80 to C1 count as 2 and F5 and above as 4, and
        // is_valid_utf8 then refuses them.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        const bool valid = length <= text.size() - i && is_valid_utf8(text.substr(i, length));
        // U+0080 to U+009F: some terminals act on them as on ESC sequences.
        const bool c1_control = valid && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (!valid) {
            escape(shown, byte);
            // Only the one byte is skipped, so what follows is judged afresh: E2 41 becomes
            // "\xE2A".
            ++i;
        } else if (c1_control) {
            escape(shown, byte);
            escape(shown, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    return shown;
}

}  // namespace velkaro::platform
