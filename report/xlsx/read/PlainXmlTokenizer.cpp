/*
 * Splits the buffered bytes of an XML part into tokens and passes them to a receiver until it
 * meets something it leaves to expat. The caller asks buffer() for room, fills it and calls
 * consume(), whose run() picks a scanner by stage_ and the next bytes. A scanner works on local
 * copies of the read position and stores begin_ and position_ only for what it has read whole, so
 * an unfinished token is read again when more bytes come. Start tags of open elements are
 * remembered by offset and copied when buffer() drops their bytes, because end tags are matched
 * against them and hand_over() builds its prefix from them.
 */
#include "report/xlsx/read/PlainXmlTokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace velkaro::xlsx {

namespace {

// The longest reference read here, "&#x10FFFF;" with a few leading zeros to spare.
constexpr std::size_t max_reference_bytes = 16;

// 1,048,576 bytes. It bounds both an unfinished token waiting for more input and the start tags of
// the open elements taken together.
constexpr std::size_t max_pending_bytes = std::size_t{1} << 20;

enum ByteClass : unsigned char { Special = 0, Plain = 1 };

// Bytes that text or an attribute value carries as they are, in bulk; every other byte
// is looked at on its own.
constexpr std::array<unsigned char, 256> plain_bytes(char stop_a, char stop_b, char stop_c)
{
    // The table starts out as zeros, which is Special, so control characters and bytes from 0x80
    // on need no entry: the scanners stop at them and decide one by one.
    std::array<unsigned char, 256> table{};
    for (int byte = 0x20; byte < 0x80; ++byte) {
        table[byte] = byte == stop_a || byte == stop_b || byte == stop_c ? Special : Plain;
    }
    return table;
}

// ']' stops text too, since "]]>" may not stand in it.
constexpr std::array<unsigned char, 256> text_bytes = plain_bytes('<', '&', ']');
// The closing quote stops a value. Tab and line feed stop it too, being below 0x20.
constexpr std::array<unsigned char, 256> value_bytes = plain_bytes('<', '&', '"');

// The ASCII names read here; expat reads any other.
enum NameByte : unsigned char { NameStart = 1, NameChar = 2 };

// Each entry is a set of flags: a letter, '_' or ':' may both open and continue a name, while a
// digit, '-' or '.' may only continue it. Bytes from 0x80 on have no flag, so a name scan stops
// there, and the caller then finds a byte it does not expect and gives the tag to expat.
constexpr std::array<unsigned char, 256> name_bytes()
{
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 0x80; ++byte) {
        const bool start = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':';
        const bool other = (byte >= '0' && byte <= '9') || byte == '-' || byte == '.';
        table[byte] = start ? NameStart | NameChar : other ? NameChar : 0;
    }
    return table;
}

constexpr std::array<unsigned char, 256> name_table = name_bytes();

bool is_name_start(char c)
{
    // A plain char may be signed; without the cast a byte such as 0xC3 would index before the
    // table.
    return name_table[static_cast<unsigned char>(c)] & NameStart;
}

bool is_name_char(char c)
{
    return name_table[static_cast<unsigned char>(c)] & NameChar;
}

// Names are a few bytes long: a loop beats a call of memcmp.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The characters XML 1.0 allows, which leaves out surrogates, U+FFFE, U+FFFF and most C0 controls.
// It is asked about character references, so "&#13;" is read here although a raw carriage return
// is not.
bool is_xml_character(std::uint32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
           || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Writes one to four bytes, so out needs room for four, and returns how many. The code must
// already be a valid character. For example U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 |
// 0x02, 0x80 | 0x2C, which is E2 82 AC.
std::size_t encode_utf8(std::uint32_t code, char* out)
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

bool in_range(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

}  // namespace

// Both references are kept, so the receiver and the flag must outlive the tokenizer.
PlainXmlTokenizer::PlainXmlTokenizer(Receiver& receiver, const bool& halted) : receiver_(receiver), halted_(halted) {}

char* PlainXmlTokenizer::buffer(std::size_t size)
{
    // Bytes already read are dropped first, so that only the unfinished token stays. The open tags
    // must be saved before the move and before discarded_ grows, since both are needed to find
    // them in the old layout.
    if (begin_ > 0) {
        save_open_tags();
        std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
        discarded_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    // Some room even for no bytes: a null buffer means no memory.
    if (size > capacity_ - end_ || !data_) {
        // At least doubling the capacity keeps the total cost of copying in proportion to the
        // bytes held. A first call for 0 bytes still allocates 1.
        const std::size_t capacity = std::max({end_ + size, capacity_ * 2, std::size_t{1}});
        std::unique_ptr<char[]> data(new (std::nothrow) char[capacity]);
        // No member has changed since the bytes were moved down, so the tokenizer still holds its
        // unread bytes when memory runs out.
        if (!data) return nullptr;
        if (end_ > 0) std::memcpy(data.get(), data_.get(), end_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    return data_.get() + end_;
}

// size may not exceed what was asked of the last buffer() call, since end_ moves on by it
// unchecked.
PlainXmlTokenizer::Progress PlainXmlTokenizer::consume(std::size_t size, bool last)
{
    end_ += size;
    return run(last);
}

// Reads token after token until the bytes run out, the receiver halts or expat must take over.
PlainXmlTokenizer::Progress PlainXmlTokenizer::run(bool last)
{
    for (;;) {
        // Tested before anything else, so a halt ends in Finished whatever bytes are left, and
        // another call gives Finished again while the flag stays set.
        if (halted_) return Progress::Finished;
        if (begin_ == end_) {
            if (!last) return Progress::NeedMore;
            // A part that ends before its root element is closed is expat's to report.
            return stage_ == Stage::Epilog ? Progress::Finished : Progress::HandedOver;
        }
        // Stays Unsupported for whatever no branch below takes: comments, CDATA, processing
        // instructions, and a second root element.
        Scan scan = Scan::Unsupported;
        if (stage_ == Stage::Declaration) {
            scan = declaration_scan();
        } else if (data_[begin_] == '<') {
            // A lone '<' at the end of the buffer does not yet tell a start tag from an end tag.
            if (begin_ + 1 == end_) {
                scan = Scan::Incomplete;
            } else if (data_[begin_ + 1] == '/') {
                scan = stage_ == Stage::Content ? end_tag_scan() : Scan::Unsupported;
            } else if (is_name_start(data_[begin_ + 1]) && stage_ != Stage::Epilog) {
                scan = start_tag_scan();
            }
        } else if (stage_ == Stage::Content) {
            scan = text_scan();
        } else {
            scan = whitespace_scan();
        }
        // Done means that begin_ has moved on or the receiver has halted, so the loop cannot turn
        // on the same byte for ever.
        if (scan == Scan::Done) continue;
        // A token is read again from its start as more of it comes: one that grows beyond
        // any a workbook holds goes to expat, so that its cost does not grow with its square.
        if (scan == Scan::Incomplete && !last && end_ - begin_ <= max_pending_bytes) return Progress::NeedMore;
        // begin_ now stands at the first byte not delivered, which is where expat goes on. This is
        // also the way out for a token still unfinished when the part ends.
        return Progress::HandedOver;
    }
}

// Compares as many bytes as have come, so a part that starts differently is given up at once
// instead of waiting for all 55. The declaration holds no line feed and only ASCII, so position_
// needs no change: the column after it is simply 55.
PlainXmlTokenizer::Scan PlainXmlTokenizer::declaration_scan()
{
    const std::size_t available = std::min(end_ - begin_, declaration.size());
    if (std::memcmp(data_.get() + begin_, declaration.data(), available) != 0) return Scan::Unsupported;
    if (available < declaration.size()) return Scan::Incomplete;
    begin_ += declaration.size();
    stage_ = Stage::Prolog;
    return Scan::Done;
}

// Works on the caller's copy of the position, which is thrown away if the token turns out
// unfinished. The line start is kept as an offset in the part because indexes into data_ shift in
// buffer(): a line feed at offset 55 gives line_start 56.
void PlainXmlTokenizer::new_line(Position& position, std::size_t at) const
{
    ++position.line;
    position.line_start = offset_of(at + 1);
    position.continuations = 0;
}

PlainXmlTokenizer::Scan PlainXmlTokenizer::whitespace_scan()
{
    // A local: the member would be read again after every write through a char pointer.
    const std::size_t end = end_;
    std::size_t at = begin_;
    Position position = position_;
    for (; at < end; ++at) {
        const char c = data_[at];
        if (c == '\n') {
            new_line(position, at);
        } else if (c != ' ' && c != '\t') {
            // Stops at a carriage return as well. The white space before it counts as read, and
            // the next round, which cannot move, hands over from there.
            break;
        }
    }
    const bool moved = at > begin_;
    begin_ = at;
    position_ = position;
    // Anything but white space outside the root element, even a comment, is expat's.
    return moved ? Scan::Done : Scan::Unsupported;
}

// The view points straight into data_, whose bytes buffer() may move or free, so a receiver that
// wants the text later must copy it. Empty pieces are not delivered.
void PlainXmlTokenizer::deliver_text(std::size_t from, std::size_t to)
{
    if (to > from) receiver_.text(std::string_view(data_.get() + from, to - from));
}

// One run of text may reach the receiver in several calls: "a&amp;b" gives "a", "&" and "b", and
// the end of the buffer splits it too. Text therefore never has to be held until its next tag
// arrives.
PlainXmlTokenizer::Scan PlainXmlTokenizer::text_scan()
{
    const std::size_t end = end_;
    std::size_t at = begin_;
    std::size_t piece = at;  // the start of the bytes not yet delivered
    Position position = position_;
    // Delivers the text up to at and leaves the rest from there, whatever comes next.
    const auto leave = [&](Scan scan) {
        begin_ = at;
        position_ = position;
        deliver_text(piece, at);
        // After a halt the scan result no longer counts: Done sends run() back to its test of
        // halted_, where Unsupported would report a hand-over.
        return halted_ ? Scan::Done : scan;
    };
    const char* data = data_.get();
    for (;;) {
        while (at < end && text_bytes[static_cast<unsigned char>(data[at])] == Plain) ++at;
        if (at == end) return leave(Scan::Done);
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte == '<') return leave(Scan::Done);
        if (byte == '\n') {
            new_line(position, at);
            ++at;
        } else if (byte == '\t') {
            ++at;
        } else if (byte == '&') {
            char character[4];
            std::size_t character_length = 0;
            std::size_t length = 0;
            const Scan reference = reference_scan(at, character, character_length, length);
            if (reference != Scan::Done) return leave(reference);
            // The text before the reference goes first to keep the order. The two early returns
            // leave begin_ behind, which does no harm because run() stops on the halt without
            // reading it.
            deliver_text(piece, at);
            if (halted_) return Scan::Done;
            receiver_.text(std::string_view(character, character_length));
            if (halted_) return Scan::Done;
            at += length;
            piece = at;
        } else if (byte == ']') {
            std::size_t after = at;
            while (after < end && data[after] == ']') ++after;
            if (after == end) return leave(Scan::Incomplete);  // a '>' may follow
            // A single ']' before '>' is ordinary text, but two or more end in "]]>": for "]]]>"
            // the count is 3 and the text is left to expat.
            if (after - at >= 2 && data[after] == '>') return leave(Scan::Unsupported);
            at = after;
        } else if (byte < 0x80) {
            return leave(Scan::Unsupported);  // a control character, '\r' among them
        } else {
            std::size_t length = 0;
            const Scan character = character_scan(at, length);
            if (character != Scan::Done) return leave(character);
            // A two-byte character adds 1, so that hand_over() can count columns in characters
            // rather than bytes.
            position.continuations += length - 1;
            at += length;
        }
    }
}

PlainXmlTokenizer::Scan PlainXmlTokenizer::character_scan(std::size_t at, std::size_t& length) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.get() + at);
    const unsigned char lead = bytes[0];
    // The lead byte fixes the length. 0x80 to 0xBF cannot begin a character, 0xC0 and 0xC1 could
    // only begin overlong forms, and 0xF5 and up would lie beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return Scan::Unsupported;
    }
    if (length > end_ - at) return Scan::Incomplete;
    // The second byte is the one whose range depends on the first: no overlong forms,
    // no surrogates, nothing beyond U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Without these limits E0 80 80 would pass as an overlong U+0000 and ED A0 80 as the surrogate
    // U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (!in_range(bytes[1], low, high)) return Scan::Unsupported;
    for (std::size_t i = 2; i < length; ++i) {
        if (!in_range(bytes[i], 0x80, 0xBF)) return Scan::Unsupported;
    }
    // U+FFFE and U+FFFF are well-formed UTF-8 but no XML character.
    if (lead == 0xEF && bytes[1] == 0xBF && bytes[2] >= 0xBE) return Scan::Unsupported;
    return Scan::Done;
}

// On Done, out holds up to four bytes, out_length says how many, and length covers the reference
// from '&' to ';', 5 for "&amp;". Nothing is consumed: the caller moves on by length.
PlainXmlTokenizer::Scan PlainXmlTokenizer::reference_scan(std::size_t at, char* out, std::size_t& out_length,
                                                          std::size_t& length) const
{
    const char* data = data_.get();
    const std::size_t limit = std::min(end_, at + max_reference_bytes);
    std::size_t semicolon = at + 1;
    while (semicolon < limit && data[semicolon] != ';') ++semicolon;
    // No semicolon yet: with fewer than 16 bytes at hand, such as "&am", more may come, but 16
    // bytes without one are not waited for any further.
    if (semicolon == limit)
        return limit == end_ && end_ - at < max_reference_bytes ? Scan::Incomplete : Scan::Unsupported;
    const std::string_view name(data + at + 1, semicolon - at - 1);
    length = semicolon - at + 1;
    char predefined = 0;
    if (name == "amp") predefined = '&';
    if (name == "lt") predefined = '<';
    if (name == "gt") predefined = '>';
    if (name == "quot") predefined = '"';
    if (name == "apos") predefined = '\'';
    if (predefined) {
        out[0] = predefined;
        out_length = 1;
        return Scan::Done;
    }
    // Other entity names, "&;" and "&#;" end here. The size test comes first, so name[1] exists
    // below.
    if (name.size() < 2 || name[0] != '#') return Scan::Unsupported;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return Scan::Unsupported;
    std::uint32_t code = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return Scan::Unsupported;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        // Tested after every digit, so code cannot overflow: the largest value carried on,
        // 0x10FFFF, times 16 plus 15 still fits in 32 bits.
        if (code > 0x10FFFF) return Scan::Unsupported;
    }
    if (!is_xml_character(code)) return Scan::Unsupported;
    out_length = encode_utf8(code, out);
    return Scan::Done;
}

// Checks and decodes the whole tag before any event is given. Until then only the attribute
// scratch buffers change, so an unfinished or unsupported tag leaves begin_ at its '<'.
PlainXmlTokenizer::Scan PlainXmlTokenizer::start_tag_scan()
{
    const std::size_t end = end_;
    const char* data = data_.get();
    const std::size_t tag_start = begin_;
    std::size_t at = begin_ + 1;
    Position position = position_;
    const auto skip_blanks = [&] {
        const std::size_t from = at;
        for (; at < end; ++at) {
            const char c = data[at];
            if (c == '\n') {
                new_line(position, at);
            } else if (c != ' ' && c != '\t') {
                break;
            }
        }
        return at > from;
    };

    // run() has seen a name start here, so the name has at least one byte. If the bytes end within
    // it, the loop below finds at == end and reports Incomplete.
    const std::size_t name_start = at;
    while (at < end && is_name_char(data[at])) ++at;
    const std::size_t name_length = at - name_start;
    if (at < end && data[at] == '>') {
        // Most tags have no attributes.
        attributes_[0] = nullptr;
        return start_element_read(tag_start, name_start, name_length, at + 1, false, position);
    }

    // Decoded, the attributes take no more bytes than the tag: room for them all at once.
    if (attribute_text_.size() < end - begin_)
        attribute_text_.resize(std::max(end - begin_, 2 * attribute_text_.size()));
    // Taken after the resize, which may move the string. The decoded form is shorter because
    // quotes, '=' and blanks fall away: the 7 bytes of ` r="A1"` become 5, "r", null, "A1", null.
    char* const text = attribute_text_.data();
    std::size_t text_size = 0;
    // Grows by two for each attribute and is compared with the array's 64 entries before a name is
    // stored, so a 33rd attribute sends the tag to expat.
    std::size_t offsets = 0;  // in attribute_offsets_: name, value, name, value, ...
    bool empty = false;
    for (;;) {
        // False right after a closing quote, which is how a="1"b="2" is refused; '>' and "/>" need
        // no blank before them.
        const bool blank = skip_blanks();
        if (at == end) return Scan::Incomplete;
        const char c = data[at];
        if (c == '>') {
            ++at;
            break;
        }
        if (c == '/') {
            if (at + 1 == end) return Scan::Incomplete;
            if (data[at + 1] != '>') return Scan::Unsupported;
            at += 2;
            empty = true;
            break;
        }
        // Attributes are set apart by white space; a name that goes on beyond ASCII is expat's.
        if (!blank || !is_name_start(c) || offsets == attribute_offsets_.size()) return Scan::Unsupported;
        const std::size_t attribute_start = at;
        while (at < end && is_name_char(data[at])) ++at;
        const std::string_view attribute_name(data + attribute_start, at - attribute_start);
        skip_blanks();
        if (at == end) return Scan::Incomplete;
        if (data[at] != '=') return Scan::Unsupported;
        ++at;
        skip_blanks();
        if (at == end) return Scan::Incomplete;
        if (data[at] != '"') return Scan::Unsupported;  // single quotes too: rare enough for expat
        ++at;
        // A repeated name is an error for expat to report. The length leaves out the null between
        // name and value: with a name at 0 and its value at 2 it is 2 - 0 - 1 = 1.
        for (std::size_t i = 0; i < offsets; i += 2) {
            const std::size_t length = attribute_offsets_[i + 1] - attribute_offsets_[i] - 1;
            if (same_name(attribute_name, std::string_view(text + attribute_offsets_[i], length))) {
                return Scan::Unsupported;
            }
        }
        attribute_offsets_[offsets++] = text_size;
        std::memcpy(text + text_size, attribute_name.data(), attribute_name.size());
        text_size += attribute_name.size();
        text[text_size++] = '\0';
        attribute_offsets_[offsets++] = text_size;

        std::size_t run = at;  // the start of the value's bytes not yet copied
        for (;;) {
            while (at < end && value_bytes[static_cast<unsigned char>(data[at])] == Plain) ++at;
            if (at == end) return Scan::Incomplete;
            const auto byte = static_cast<unsigned char>(data[at]);
            if (byte == '"') {
                std::memcpy(text + text_size, data + run, at - run);
                text_size += at - run;
                text[text_size++] = '\0';
                ++at;
                break;
            }
            if (byte == '&') {
                char character[4];
                std::size_t character_length = 0;
                std::size_t length = 0;
                const Scan reference = reference_scan(at, character, character_length, length);
                if (reference != Scan::Done) return reference;
                // Copies the plain bytes before the reference, then its character, and starts a
                // new run behind it: "a&lt;b" is put together from "a", "<" and "b".
                std::memcpy(text + text_size, data + run, at - run);
                text_size += at - run;
                std::memcpy(text + text_size, character, character_length);
                text_size += character_length;
                at += length;
                run = at;
            } else if (byte < 0x80) {
                // '<', and tab, line feed and carriage return, which expat turns into spaces
                return Scan::Unsupported;
            } else {
                std::size_t length = 0;
                const Scan character = character_scan(at, length);
                if (character != Scan::Done) return character;
                position.continuations += length - 1;
                at += length;
            }
        }
    }

    // The array has one entry more than 32 pairs need, so the closing null fits even when all of
    // them are used.
    for (std::size_t i = 0; i < offsets; ++i) attributes_[i] = text + attribute_offsets_[i];
    attributes_[offsets] = nullptr;
    return start_element_read(tag_start, name_start, name_length, at, empty, position);
}

// Moves the read position past the tag, records the element as open unless it is empty, and only
// then gives the events. An empty element is never kept among the open tags, so only its own
// length counts against the limit.
PlainXmlTokenizer::Scan PlainXmlTokenizer::start_element_read(std::size_t tag_start, std::size_t name_start,
                                                              std::size_t name_length, std::size_t at, bool empty,
                                                              const Position& position)
{
    // A tag longer than an unfinished one may grow is expat's, which bounds it, even when it
    // came whole. The open elements' tags are kept, and a hand-over gives them to expat
    // again: they too may take no more together, and nested deeper they are expat's.
    if ((empty ? 0 : open_tag_bytes_) + (at - tag_start) > max_pending_bytes) return Scan::Unsupported;
    begin_ = at;
    position_ = position;
    const std::string_view name(data_.get() + name_start, name_length);
    if (stage_ == Stage::Prolog) {
        // Copied because the tag's bytes may be gone by the time hand_over() needs the name for a
        // closed root.
        root_name_.assign(name);
        stage_ = Stage::Content;
    }
    if (!empty) {
        // open_ never shrinks: a slot used by an earlier element at this depth is taken again with
        // the memory of its tag string, which is why every other field is set anew, saved
        // included.
        if (depth_ == open_.size()) open_.emplace_back();
        OpenElement& element = open_[depth_++];
        element.tag_offset = offset_of(tag_start);
        element.tag_length = at - tag_start;
        element.name_length = name_length;
        element.saved = false;
        open_tag_bytes_ += element.tag_length;
    }
    receiver_.start_element(name, attributes_.data());
    // An empty element gives both events here, but no end event if the receiver halted on the
    // start. At depth 0 it was the root itself, so the content is over.
    if (empty) {
        if (halted_) return Scan::Done;
        receiver_.end_element(name);
        if (depth_ == 0) stage_ = Stage::Epilog;
    }
    return Scan::Done;
}

PlainXmlTokenizer::Scan PlainXmlTokenizer::end_tag_scan()
{
    const std::size_t end = end_;
    if (depth_ == 0) return Scan::Unsupported;
    const char* data = data_.get();
    const OpenElement& element = open_[depth_ - 1];
    // The kept tag begins with '<', hence the + 1.
    const std::string_view open_name(open_tag(element) + 1, element.name_length);
    std::size_t at = begin_ + 2;
    // Nearly always the open element's name right up to the '>'.
    if (end - at > open_name.size() && data[at + open_name.size()] == '>'
        && same_name(std::string_view(data + at, open_name.size()), open_name)) {
        // For "</row>" this moves on by 2 + 3 + 1 = 6 bytes. Such an end tag has no line feed, so
        // position_ stays as it is.
        begin_ = at + open_name.size() + 1;
        open_tag_bytes_ -= element.tag_length;
        if (--depth_ == 0) stage_ = Stage::Epilog;
        receiver_.end_element(std::string_view(data + at, open_name.size()));
        return Scan::Done;
    }
    // Reached by an end tag that is cut off, has white space before its '>' or does not match; a
    // mismatch is left for expat to report.
    Position position = position_;
    const std::size_t name_start = at;
    while (at < end && is_name_char(data[at])) ++at;
    if (at == end) return Scan::Incomplete;
    const std::string_view name(data + name_start, at - name_start);
    if (!same_name(name, open_name)) return Scan::Unsupported;
    for (; at < end; ++at) {
        const char c = data[at];
        if (c == '\n') {
            new_line(position, at);
        } else if (c != ' ' && c != '\t') {
            break;
        }
    }
    if (at == end) return Scan::Incomplete;
    if (data[at] != '>') return Scan::Unsupported;
    begin_ = at + 1;
    position_ = position;
    open_tag_bytes_ -= element.tag_length;
    --depth_;
    if (depth_ == 0) stage_ = Stage::Epilog;
    receiver_.end_element(name);
    return Scan::Done;
}

// Finds the tag in its own copy or, if not yet saved, still in data_, where its index is the
// offset in the part less the bytes dropped. The pointer does not outlast the next buffer() call.
const char* PlainXmlTokenizer::open_tag(const OpenElement& element) const
{
    return element.saved ? element.tag.data() : data_.get() + (element.tag_offset - discarded_);
}

void PlainXmlTokenizer::save_open_tags()
{
    // Every open tag lies before begin_, in the bytes about to be dropped.
    for (std::size_t i = 0; i < depth_; ++i) {
        OpenElement& element = open_[i];
        // A tag is copied at most once, however often the buffer moves while its element stays
        // open.
        if (element.saved) continue;
        element.tag.assign(data_.get() + (element.tag_offset - discarded_), element.tag_length);
        element.saved = true;
    }
}

PlainXmlTokenizer::HandOver PlainXmlTokenizer::hand_over() const
{
    HandOver hand_over;
    // If not even the declaration was read, the prefix stays empty and the rest is the whole input
    // so far. In the prolog the declaration alone is enough.
    if (stage_ != Stage::Declaration) {
        hand_over.prefix = declaration;
        if (stage_ == Stage::Content) {
            for (std::size_t i = 0; i < depth_; ++i) {
                const std::size_t from = hand_over.prefix.size();
                // With <a><b> open, the prefix is the declaration and both start tags, and
                // prefix_starts is 2. A line feed in a kept tag can only stand between its parts,
                // since start_tag_scan() refuses one inside a value, so a space in its place means
                // the same.
                hand_over.prefix.append(open_tag(open_[i]), open_[i].tag_length);
                // One line, so that expat's line numbers past the prefix are the part's own.
                std::replace(hand_over.prefix.begin() + static_cast<std::ptrdiff_t>(from), hand_over.prefix.end(), '\n',
                             ' ');
            }
            hand_over.prefix_starts = depth_;
        } else if (stage_ == Stage::Epilog) {
            // The root is closed: any root element puts expat in the same place.
            hand_over.prefix += "<" + root_name_ + "/>";
            hand_over.prefix_starts = 1;
            hand_over.prefix_ends = 1;
        }
    }
    for (const char c : hand_over.prefix) {
        // Counts every byte except UTF-8 continuation bytes, which have the form 10xxxxxx, and so
        // counts characters.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++hand_over.prefix_columns;
    }
    // Points into data_ without a copy, so it must be used before the next buffer() call.
    hand_over.rest = std::string_view(data_.get() + begin_, end_ - begin_);
    hand_over.line = position_.line;
    // With the line starting at offset 56, begin_ at offset 66 and 2 continuation bytes between,
    // the column is 66 - 56 - 2 = 8.
    hand_over.column = offset_of(begin_) - position_.line_start - position_.continuations;
    return hand_over;
}

}  // namespace velkaro::xlsx
