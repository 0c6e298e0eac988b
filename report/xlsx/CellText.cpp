/*
 * Escapes text for a worksheet cell and turns it back. Both directions recognise a group through
 * escape_group_at, so that writing escapes just those underscores that reading would take for the
 * start of a group. Each walks the text once and copies the unchanged bytes between two changes in
 * one piece.
 */
#include "report/xlsx/CellText.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace velkaro::xlsx {

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// The UTF-16 code unit of an "_xHHHH_" group starting at pos, or -1.
long escape_group_at(std::string_view text, std::size_t pos)
{
    // A group is seven bytes long. pos must not lie beyond the text, or the unsigned difference
    // would wrap round.
    if (text.size() - pos < 7 || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
        return -1;
    }
    long unit = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        const int digit = hex_digit_value(text[i]);
        if (digit < 0) return -1;
        // For "_x005F_" unit goes through 0, 0, 5 and 95, the code of the underscore.
        unit = unit * 16 + digit;
    }
    return unit;
}

// Writes the low 16 bits of unit as four digits, highest first: 13 gives "_x000D_".
void append_escape_group(unsigned unit, std::string& out)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    out += digits[(unit >> 12) & 0xF];
    out += digits[(unit >> 8) & 0xF];
    out += digits[(unit >> 4) & 0xF];
    out += digits[unit & 0xF];
    out += '_';
}

// How the bytes at pos go into a cell: as the "_xHHHH_" group of unit, in place of length
// bytes, or as they are (length 0).
struct Escape {
    unsigned unit;
    std::size_t length;
};

// Lead and continuation bytes other than 0xEF pass at the first test, so the callers may step
// through a multibyte character byte by byte.
Escape escape_at(std::string_view text, std::size_t pos)
{
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte != '_' && byte != 0xEF) return {0, 0};
    if (byte == '\t' || byte == '\n') return {0, 0};
    if (byte == '_') {
        // only the underscore that would open an escape group; the "xHHHH_" after it stays
        return escape_group_at(text, pos) < 0 ? Escape{0, 0} : Escape{'_', 1};
    }
    if (byte == 0xEF) {
        // U+FFFE and U+FFFF are valid UTF-8 but no XML character.
        if (text.size() - pos < 3 || static_cast<unsigned char>(text[pos + 1]) != 0xBF) return {0, 0};
        const auto last = static_cast<unsigned char>(text[pos + 2]);
        if (last == 0xBE) return {0xFFFE, 3};
        if (last == 0xBF) return {0xFFFF, 3};
        return {0, 0};
    }
    // What is left is a control character below 0x20 other than tab and line feed.
    return {byte, 1};
}

bool is_high_surrogate(long unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(long unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool needs_escaping(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (escape_at(text, i).length != 0) return true;
    }
    return false;
}

void append_escaped_cell_text(std::string_view text, std::string& out)
{
    std::size_t plain_from = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Escape escape = escape_at(text, i);
        if (escape.length == 0) continue;
        out.append(text, plain_from, i - plain_from);
        append_escape_group(escape.unit, out);
        // The loop's own step covers the last byte: for U+FFFF, three bytes long, i moves on by 2
        // here and by 1 there.
        i += escape.length - 1;
        plain_from = i + 1;
    }
    out.append(text, plain_from, text.size() - plain_from);
}

void append_unescaped_cell_text(std::string_view text, std::string& out)
{
    const std::size_t size = text.size();
    std::size_t plain_from = 0;
    std::size_t i = text.find('_');
    while (i != std::string_view::npos && i < size) {
        const long unit = escape_group_at(text, i);
        if (unit < 0) {
            // The search goes on just one byte further, since a group may begin inside what looked
            // like one: "_x00_x0041_" becomes "_x00A".
            i = text.find('_', i + 1);
            continue;
        }
        out.append(text, plain_from, i - plain_from);
        // The closing underscore belongs to this group and cannot open another: "_x0041_x0042_"
        // becomes "Ax0042_".
        std::size_t next = i + 7;
        if (is_high_surrogate(unit)) {
            const long low = next < size ? escape_group_at(text, next) : -1;
            if (is_low_surrogate(low)) {
                // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                platform::append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10)
                                               + (static_cast<std::uint32_t>(low) - 0xDC00));
                next += 7;
            } else {
                // next stays put, so a valid group after the lone half is still decoded on its
                // own.
                platform::append_utf8(out, 0xFFFD);
            }
        } else if (is_low_surrogate(unit)) {
            platform::append_utf8(out, 0xFFFD);
        } else {
            platform::append_utf8(out, static_cast<std::uint32_t>(unit));
        }
        plain_from = next;
        i = text.find('_', next);
    }
    out.append(text, plain_from, size - plain_from);
}

std::string printable_excerpt(std::string_view text, std::size_t max_bytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A stray continuation byte is given length 2 here and then fails the validity check,
        // which makes it a single invalid byte.
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (length > text.size() - i || !platform::is_valid_utf8(text.substr(i, length))) length = 0;
        // The dots come on top of the limit, so the result can be max_bytes + 3 bytes long.
        if (out.size() + std::max<std::size_t>(length, 1) > max_bytes) {
            out += "...";
            break;
        }
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += '?';
            i += std::max<std::size_t>(length, 1);
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace velkaro::xlsx
