/*
 * Turns the bytes of a part into on_start, on_end and on_text calls, using PlainXmlTokenizer where
 * plain reading is enabled and expat otherwise. The tokenizer may hand over in mid-part; expat
 * then gets a prefix and the rest of the text, and the elements delivered before are dropped. Each
 * buffer() must be followed by its consume(), as plain_ decides for both which reader owns the
 * memory. Once a callback has called fail() or stop(), no more callbacks follow and consume()
 * reports the outcome.
 */
#include "report/xlsx/read/XmlPartParser.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include <expat.h>

#include "report/xlsx/CellText.h"
#include "report/xlsx/read/WorkbookReader.h"

namespace velkaro::xlsx {

namespace {

// One setting for the whole process, taken from the environment at first use. It is atomic so that
// it can be switched while other threads create parsers; relaxed order is enough, as no other data
// depends on it.
std::atomic<bool>& plain_reading()
{
    static std::atomic<bool> enabled{WorkbookReader::default_plain_xml()};
    return enabled;
}

// Namespace processing is left off: it would hand over every name with its namespace in
// front, only for that to be skipped again at every element. Names come as written, and the
// local name is whatever follows the prefix.
std::string_view local_part(const char* name)
{
    // One pass finds both the end and the first colon.
    const char* local = nullptr;
    const char* at = name;
    for (; *at; ++at) {
        // Only the first colon counts: "x:row" gives "row", "a:b:c" gives "b:c".
        if (*at == ':' && !local) local = at + 1;
    }
    if (!local) local = name;
    return std::string_view(local, static_cast<std::size_t>(at - local));
}

// For the tokenizer's names, which come with a length instead of a terminator.
std::string_view local_part(std::string_view name)
{
    // Names are short: a loop beats a call of memchr.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':') return name.substr(i + 1);
    }
    return name;
}

// name == text, without measuring text first: attribute names are compared by the million.
bool equals(std::string_view name, const char* text)
{
    for (const char c : name) {
        if (*text++ != c) return false;
    }
    // Refuses a name that is only the beginning of text: "r" against "ref" leaves "ef" over.
    return *text == '\0';
}

}  // namespace

// The expat parser is created even when the tokenizer starts, since a hand-over can come at any
// consume().
XmlPartParser::XmlPartParser(std::string part_name)
    : part_name_(std::move(part_name)), message_name_(printable_excerpt(part_name_, 200)),
      parser_(XML_ParserCreate(nullptr))
{
    if (!parser_) return;  // buffer() then reports the lack of memory
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlPartParser::start_handler, &XmlPartParser::end_handler);
    XML_SetCharacterDataHandler(parser_, &XmlPartParser::text_handler);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlPartParser::doctype_handler);
    if (plain_reading().load(std::memory_order_relaxed)) {
        tokenizer_ = std::make_unique<PlainXmlTokenizer>(static_cast<PlainXmlTokenizer::Receiver&>(*this), halted_);
        plain_ = true;
    }
}

// Gives the former setting, so a caller can restore it. Parsers that exist already keep their way
// of reading.
bool XmlPartParser::set_plain_reading(bool enabled)
{
    return plain_reading().exchange(enabled, std::memory_order_relaxed);
}

XmlPartParser::~XmlPartParser()
{
    XML_ParserFree(parser_);
}

void* XmlPartParser::buffer(std::size_t size)
{
    // stream_part turns the null into its "out of memory" error.
    if (!parser_) return nullptr;
    if (plain_) return tokenizer_->buffer(size);
    return XML_GetBuffer(parser_, static_cast<int>(size));
}

Expected<bool> XmlPartParser::consume(std::size_t size, bool last)
{
    if (plain_) {
        const PlainXmlTokenizer::Progress progress = tokenizer_->consume(size, last);
        // A failure or stop from a callback comes before the progress: the part is then finished,
        // and a hand-over would be pointless.
        if (failed_) return make_error(message_name_ + ": " + error_);
        if (stopped_) return false;
        if (progress == PlainXmlTokenizer::Progress::HandedOver) return hand_over_to_expat(last);
        return true;
    }
    return expat_result(XML_ParseBuffer(parser_, static_cast<int>(size), last ? XML_TRUE : XML_FALSE));
}

Expected<bool> XmlPartParser::hand_over_to_expat(bool last)
{
    // Cleared before expat runs, so that fail() and stop() called from its callbacks reach
    // XML_StopParser.
    plain_ = false;
    const PlainXmlTokenizer::HandOver hand_over = tokenizer_->hand_over();
    // The counts must be set before the prefix is parsed, because the handlers that use them run
    // inside XML_Parse.
    starts_to_drop_ = hand_over.prefix_starts;
    ends_to_drop_ = hand_over.prefix_ends;
    hand_over_line_ = hand_over.line;
    hand_over_column_ = hand_over.column;
    prefix_columns_ = hand_over.prefix_columns;
    XML_Status status =
        XML_Parse(parser_, hand_over.prefix.data(), static_cast<int>(hand_over.prefix.size()), XML_FALSE);
    std::string_view rest = hand_over.rest;
    // XML_Parse takes an int length, so a long rest goes in pieces. An empty rest still gets one
    // call: with last set, that call tells expat that the document is over.
    while (status == XML_STATUS_OK && !failed_ && !stopped_) {
        const std::size_t piece = std::min<std::size_t>(rest.size(), INT_MAX / 2);
        const bool final = last && piece == rest.size();
        status = XML_Parse(parser_, rest.data(), static_cast<int>(piece), final ? XML_TRUE : XML_FALSE);
        rest.remove_prefix(piece);
        if (rest.empty()) break;
    }
    // plain_ stays false from here on, so every later buffer() and consume() goes to expat.
    tokenizer_.reset();
    return expat_result(status);
}

// The flags are looked at before the status, because XML_StopParser makes expat return an error as
// well: a wanted stop would otherwise be reported as broken XML.
Expected<bool> XmlPartParser::expat_result(int status)
{
    if (failed_) return make_error(message_name_ + ": " + error_);
    if (stopped_) return false;
    if (status != XML_STATUS_OK) {
        // expat counts from the start of what it was given: the prefix of a hand-over is
        // all on its first line, and what follows starts at the hand-over point.
        std::uint64_t line = XML_GetCurrentLineNumber(parser_);
        std::uint64_t column = XML_GetCurrentColumnNumber(parser_);
        if (line == 1) {
            column = hand_over_column_ + (column > prefix_columns_ ? column - prefix_columns_ : 0);
            line = hand_over_line_;
        } else {
            line += hand_over_line_ - 1;
        }
        return make_error(message_name_ + ": " + XML_ErrorString(XML_GetErrorCode(parser_)) + " at line "
                          + std::to_string(line) + ", column " + std::to_string(column + 1));
    }
    return true;
}

// The first outcome stands: a later fail() or stop() changes nothing. It returns normally, so a
// callback must itself return after calling it.
void XmlPartParser::fail(std::string message)
{
    if (failed_ || stopped_) return;
    failed_ = halted_ = true;
    error_ = std::move(message);
    // While the tokenizer reads, expat is not parsing and there is nothing to stop; halted_ does
    // it then.
    if (!plain_) XML_StopParser(parser_, XML_FALSE);
}

void XmlPartParser::stop()
{
    if (failed_ || stopped_) return;
    stopped_ = halted_ = true;
    if (!plain_) XML_StopParser(parser_, XML_FALSE);
}

// The array holds names and values in turn and ends with a null. Names are compared as written,
// prefix included. The value belongs to the parser, so copy it to keep it beyond the callback.
const char* XmlPartParser::attribute(const char** attributes, std::string_view name)
{
    for (; attributes[0]; attributes += 2) {
        if (equals(name, attributes[0])) return attributes[1];
    }
    return nullptr;
}

const char* XmlPartParser::prefixed_attribute(const char** attributes, std::string_view local_name)
{
    for (; attributes[0]; attributes += 2) {
        const char* colon = std::strchr(attributes[0], ':');
        // An attribute without a prefix never matches, even if its name is local_name.
        if (colon && local_name == colon + 1) return attributes[1];
    }
    return nullptr;
}

// The tokenizer delivers nothing once halted_ is set.
void XmlPartParser::start_element(std::string_view name, const char** attributes)
{
    on_start(local_part(name), attributes);
}

void XmlPartParser::end_element(std::string_view name)
{
    on_end(local_part(name));
}

void XmlPartParser::text(std::string_view text)
{
    on_text(text);
}

void XmlPartParser::start_handler(void* self, const char* name, const char** attributes)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    // The prefix is the first thing expat parses after a hand-over, so the first starts to arrive
    // are the ones to drop.
    if (parser->starts_to_drop_ > 0) {
        --parser->starts_to_drop_;  // an element the plain reading has delivered already
        return;
    }
    if (!parser->failed_ && !parser->stopped_) parser->on_start(local_part(name), attributes);
}

void XmlPartParser::end_handler(void* self, const char* name)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (parser->ends_to_drop_ > 0) {
        --parser->ends_to_drop_;
        return;
    }
    // expat can still make some calls after XML_StopParser, so the flags are tested here too.
    if (!parser->failed_ && !parser->stopped_) parser->on_end(local_part(name));
}

// expat may split one run of text over several calls, so on_text has to gather the pieces.
void XmlPartParser::text_handler(void* self, const char* text, int length)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (!parser->failed_ && !parser->stopped_) {
        parser->on_text(std::string_view(text, static_cast<std::size_t>(length)));
    }
}

void XmlPartParser::doctype_handler(void* self, const char*, const char*, const char*, int)
{
    // Ends the parsing at the declaration, before a part can define entities of its own for expat
    // to expand.
    static_cast<XmlPartParser*>(self)->fail("a document type declaration is not allowed here");
}

}  // namespace velkaro::xlsx
