#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::xlsx {

// Reads the plain XML that our report writer produces (the declaration it puts
// first, elements with ASCII names and double-quoted attributes, text with the predefined
// entities and character references) about three times faster than expat, and gives the same
// events expat would. At anything beyond that plain form, be it a comment, CDATA, a
// carriage return, an error or a tag of more than a megabyte, it stops and hands the rest
// of the part over: the caller goes on with expat from that point, so every document reads
// exactly as expat reads it.
//
// Everything before the hand-over point has been delivered; what expat needs to go on is
// a prefix that recreates the state there (the declaration and the start tags of the
// elements still open, whose events expat then gives again and the caller drops) and the
// rest of the part.
class PlainXmlTokenizer {
public:
    // Where the events go. Names are the qualified names as written; attributes as expat
    // gives them: name, value, ..., null.
    class Receiver {
    public:
        virtual void start_element(std::string_view name, const char** attributes) = 0;
        virtual void end_element(std::string_view name) = 0;
        virtual void text(std::string_view text) = 0;

    protected:
        ~Receiver() = default;
    };

    enum class Progress {
        NeedMore,   // every complete token is delivered; the bytes of an unfinished one are kept
        Finished,   // the whole part has been read, or the receiver halted
        HandedOver  // the rest belongs to expat: see hand_over()
    };

    struct HandOver {
        std::string prefix;             // feed this to a fresh expat parser first
        std::size_t prefix_starts = 0;  // start events the prefix gives, not to be delivered
        std::size_t prefix_ends = 0;    // end events the prefix gives, not to be delivered
        std::string_view rest;          // then this: the part from the hand-over point on
        // Where the rest begins in the part, as expat counts (lines from 1, columns in
        // characters from 0), and the length of the prefix in expat's columns: the prefix
        // is one line, so positions expat gives can be moved back into the part.
        std::uint64_t line = 1;
        std::uint64_t column = 0;
        std::uint64_t prefix_columns = 0;
    };

    // The declaration our writer puts first; a part that starts otherwise goes to expat whole.
    static constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

    // halted: set by the receiver when it wants no further event; looked at after each one.
    PlainXmlTokenizer(Receiver& receiver, const bool& halted);
    PlainXmlTokenizer(const PlainXmlTokenizer&) = delete;
    PlainXmlTokenizer& operator=(const PlainXmlTokenizer&) = delete;

    // Room for size more bytes of the part, or nullptr without memory.
    char* buffer(std::size_t size);
    // size bytes were put into the last buffer; last marks the end of the part.
    Progress consume(std::size_t size, bool last);
    // Valid once consume() gave HandedOver, until the next call of buffer().
    HandOver hand_over() const;

private:
    enum class Stage { Declaration, Prolog, Content, Epilog };
    enum class Scan { Done, Incomplete, Unsupported };

    // A line count as expat keeps it, for the hand-over point.
    struct Position {
        std::uint64_t line = 1;
        std::uint64_t line_start = 0;     // offset in the part of the first byte of the line
        std::uint64_t continuations = 0;  // UTF-8 continuation bytes in the line so far
    };

    struct OpenElement {
        std::uint64_t tag_offset = 0;  // in the part, of its '<'
        std::size_t tag_length = 0;
        std::size_t name_length = 0;
        bool saved = false;  // the tag is copied into tag, its bytes may be gone
        std::string tag;
    };

    Progress run(bool last);
    Scan declaration_scan();
    Scan whitespace_scan();
    Scan text_scan();
    Scan start_tag_scan();
    Scan end_tag_scan();
    // A start tag read whole up to at, with its attributes in attributes_: delivers it.
    Scan start_element_read(std::size_t tag_start, std::size_t name_start, std::size_t name_length, std::size_t at,
                            bool empty, const Position& position);
    // A reference at data_[at] ('&'): its character as UTF-8 into out, and its length.
    Scan reference_scan(std::size_t at, char* out, std::size_t& out_length, std::size_t& length) const;
    // A UTF-8 character at data_[at] that XML allows: its length.
    Scan character_scan(std::size_t at, std::size_t& length) const;

    void deliver_text(std::size_t from, std::size_t to);
    const char* open_tag(const OpenElement& element) const;
    void save_open_tags();
    std::uint64_t offset_of(std::size_t at) const { return discarded_ + at; }
    void new_line(Position& position, std::size_t at) const;

    Receiver& receiver_;
    const bool& halted_;
    Stage stage_ = Stage::Declaration;
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;        // the first byte not yet read
    std::size_t end_ = 0;          // past the last byte received
    std::uint64_t discarded_ = 0;  // bytes of the part before data_[0]
    Position position_;            // at begin_

    std::vector<OpenElement> open_;
    std::size_t depth_ = 0;           // open_[0, depth_) are open; the rest keep their memory
    std::size_t open_tag_bytes_ = 0;  // the tags of those, which a hand-over puts in front
    std::string root_name_;

    // The attributes of the start tag read last, decoded: names and values, each ended by a
    // null, as expat hands them over. A tag with more attributes than any workbook element
    // carries goes to expat, whose duplicate check does not grow with the square of their number.
    static constexpr std::size_t max_attributes = 32;
    std::string attribute_text_;
    std::array<std::size_t, 2 * max_attributes> attribute_offsets_{};
    std::array<const char*, 2 * max_attributes + 1> attributes_{};
};

}  // namespace velkaro::xlsx
