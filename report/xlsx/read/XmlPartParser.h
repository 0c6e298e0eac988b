#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "report/xlsx/read/PlainXmlTokenizer.h"
#include "report/xlsx/read/XlsxArchive.h"

typedef struct XML_ParserStruct* XML_Parser;

namespace velkaro::xlsx {

// A streaming XML parser for one workbook part. Elements are told by their local names,
// so neither the prefixes a writer chose nor the transitional or strict namespaces matter;
// the few names a workbook uses do not clash across its namespaces.
// A document type declaration is refused: workbook parts never carry one, and refusing it
// rules out entity expansion altogether.
// A part in the plain form our writer produces is read by PlainXmlTokenizer, about three times
// faster; at the first thing beyond that form expat takes over, so the events and errors
// are expat's whatever the part holds.
// Whatever a part holds, reading it takes memory and time in proportion to the bounds
// below, not to its nesting or to the length of one token.
class XmlPartParser : public PartSink, private PlainXmlTokenizer::Receiver {
public:
    // Far beyond any workbook: its parts nest seven deep (worksheet, sheetData, row, c, is,
    // r, t), a few more in extensions; 256 is also libxml2's own default limit. Each open
    // element keeps its name in expat, so names have a bound of their own, far beyond the
    // few dozen bytes of any name a workbook uses.
    static constexpr std::size_t max_depth = 256;
    static constexpr std::size_t max_name_bytes = 4096;
    // The longest token (a tag with its attributes, a comment) and the longest run of text
    // between two tags. A cell holds at most 32,767 characters, some 320 KiB of XML even
    // written wholly as character references, and its text is refused beyond 1 MiB
    // (SharedStringTable::max_text_bytes); while a token is unfinished, expat keeps it in
    // its buffer and this parser may hold as much again, so the bound is also what one
    // token can claim in memory.
    static constexpr std::size_t max_token_bytes = std::size_t{8} << 20;

    explicit XmlPartParser(std::string part_name);
    ~XmlPartParser() override;
    XmlPartParser(const XmlPartParser&) = delete;
    XmlPartParser& operator=(const XmlPartParser&) = delete;

    void* buffer(std::size_t size) override;
    Expected<bool> consume(std::size_t size, bool last) override;
    Expected<void> read_failed() override;

    const std::string& part_name() const { return part_name_; }

    // Whether parsers made from now on read plain parts without expat (the default, unless
    // VELKARO_SPEEDUPS is "off"). Only the tests, the fuzzer and report_bench switch it, to
    // compare both ways of reading. Gives the setting it replaces.
    static bool set_plain_reading(bool enabled);

protected:
    // attributes: name, value, name, value, ..., null, each name as written ("r", "r:id").
    virtual void on_start(std::string_view local_name, const char** attributes) = 0;
    virtual void on_end(std::string_view local_name) = 0;
    virtual void on_text(std::string_view /*text*/) {}

    // Ends the parse with this error (the part name is put in front of it).
    void fail(std::string message);
    // Ends the parse successfully: the rest of the part is not needed.
    void stop();

    // The value of the unprefixed attribute, or nullptr.
    static const char* attribute(const char** attributes, std::string_view name);
    // The value of the prefixed attribute with this local name, whatever its prefix, or nullptr.
    static const char* prefixed_attribute(const char** attributes, std::string_view local_name);

private:
    void start_element(std::string_view name, const char** attributes) override;
    void end_element(std::string_view name) override;
    void text(std::string_view text) override;

    Expected<bool> hand_over_to_expat(bool last);
    Expected<bool> expat_result(int status);
    Expected<bool> feed_expat(const char* data, std::size_t size, bool last);
    Expected<bool> parsed_by_expat(int status, bool last);
    std::size_t expat_unfinished_bytes() const;
    // " at line L, column C" of expat's position, as it lies in the part.
    std::string expat_position() const;
    // Whether an element with a name of this length may open, and a run of text this much
    // longer go on; each fails the parse where it may not.
    bool element_opens(std::size_t name_bytes);
    void element_closes();
    bool text_goes_on(std::size_t bytes);

    static void start_handler(void* self, const char* name, const char** attributes);
    static void end_handler(void* self, const char* name);
    static void text_handler(void* self, const char* text, int length);
    static void doctype_handler(void* self, const char*, const char*, const char*, int);

    std::string part_name_;
    std::string message_name_;
    XML_Parser parser_;
    std::unique_ptr<PlainXmlTokenizer> tokenizer_;  // while the part is read without expat
    bool plain_ = false;
    // What expat reads again after a hand-over, and where its positions lie in the part.
    std::size_t starts_to_drop_ = 0;
    std::size_t ends_to_drop_ = 0;
    std::uint64_t hand_over_line_ = 1;
    std::uint64_t hand_over_column_ = 0;
    std::uint64_t prefix_columns_ = 0;
    // Expat reads an unfinished token again from its start with every piece it is given, so
    // that pieces of 64 KiB would make a long token cost time in the square of its length.
    // While the token it holds back is longer than a piece, the pieces are held here
    // until they are as long as that token, or would take it past its bound: each byte is
    // then read a few times at most.
    std::uint64_t expat_fed_ = 0;       // bytes given to expat, the hand-over prefix too
    std::size_t expat_unfinished_ = 0;  // of those, the token it has not finished yet
    std::vector<char> held_;            // pieces not given to expat yet
    std::size_t held_bytes_ = 0;
    bool holding_ = false;      // the last buffer handed out lies in held_
    std::size_t depth_ = 0;     // elements open
    std::size_t text_run_ = 0;  // bytes of text since the last tag
    std::string error_;
    bool failed_ = false;
    bool stopped_ = false;
    bool halted_ = false;  // failed_ or stopped_
};

}  // namespace velkaro::xlsx
