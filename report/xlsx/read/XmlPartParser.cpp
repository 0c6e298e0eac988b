#include "report/xlsx/read/XmlPartParser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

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
// local name is whatever follows the prefix. name_bytes: the length of the whole name.
std::string_view local_part(const char* name, std::size_t& name_bytes)
{
    // One pass finds both the end and the first colon.
    const char* local = nullptr;
    const char* at = name;
    for (; *at; ++at) {
        if (*at == ':' && !local) local = at + 1;
    }
    if (!local) local = name;
    name_bytes = static_cast<std::size_t>(at - name);
    return std::string_view(local, static_cast<std::size_t>(at - local));
}

std::string_view local_part(const char* name)
{
    std::size_t name_bytes = 0;
    return local_part(name, name_bytes);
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

XmlPartParser::XmlPartParser(std::string part_name)
    : part_name_(std::move(part_name)), message_name_(printable_excerpt(part_name_, 200)),
      parser_(XML_ParserCreate(nullptr))
{
    if (!parser_) return;  // buffer() then reports the lack of memory
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlPartParser::start_handler, &XmlPartParser::end_handler);
    XML_SetCharacterDataHandler(parser_, &XmlPartParser::text_handler);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlPartParser::doctype_handler);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Pieces are held back here until they are as long as the token expat has not finished;
    // expat's own holding back would make that token look longer than it is.
    XML_SetReparseDeferralEnabled(parser_, XML_FALSE);
#endif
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
    if (!parser_) return nullptr;
    if (plain_) return tokenizer_->buffer(size);
    holding_ = held_bytes_ > 0 || expat_unfinished_ > size || expat_unfinished_ + size >= max_token_bytes;
    if (!holding_) return XML_GetBuffer(parser_, static_cast<int>(size));
    try {
        held_.resize(held_bytes_ + size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return held_.data() + held_bytes_;
}

Expected<bool> XmlPartParser::consume(std::size_t size, bool last)
{
    if (plain_) {
        const PlainXmlTokenizer::Progress progress = tokenizer_->consume(size, last);
        if (failed_) return make_error(message_name_ + ": " + error_);
        if (stopped_) return false;
        if (progress == PlainXmlTokenizer::Progress::HandedOver) return hand_over_to_expat(last);
        return true;
    }
    if (!holding_) {
        expat_fed_ += size;
        return parsed_by_expat(XML_ParseBuffer(parser_, static_cast<int>(size), last ? XML_TRUE : XML_FALSE), last);
    }
    held_bytes_ += size;
    if (!last && held_bytes_ < expat_unfinished_ && expat_unfinished_ + held_bytes_ < max_token_bytes) return true;
    const std::size_t held = held_bytes_;
    held_bytes_ = 0;
    return feed_expat(held_.data(), held, last);
}

Expected<void> XmlPartParser::read_failed()
{
    if (plain_ || held_bytes_ == 0) return {};
    const std::size_t held = held_bytes_;
    held_bytes_ = 0;
    const Expected<bool> fed = feed_expat(held_.data(), held, false);
    if (!fed) return fed.error();
    return {};
}

Expected<bool> XmlPartParser::feed_expat(const char* data, std::size_t size, bool last)
{
    // Never more at once than takes the unfinished token to its bound: a longer one is then
    // still unfinished, and refused, however it would have ended.
    do {
        const std::size_t piece = std::min(size, max_token_bytes - expat_unfinished_);
        const bool final = last && piece == size;
        expat_fed_ += piece;
        const Expected<bool> parsed =
            parsed_by_expat(XML_Parse(parser_, data, static_cast<int>(piece), final ? XML_TRUE : XML_FALSE), final);
        if (!parsed || !*parsed) return parsed;
        data += piece;
        size -= piece;
    } while (size > 0);
    return true;
}

Expected<bool> XmlPartParser::hand_over_to_expat(bool last)
{
    plain_ = false;
    const PlainXmlTokenizer::HandOver hand_over = tokenizer_->hand_over();
    starts_to_drop_ = hand_over.prefix_starts;
    ends_to_drop_ = hand_over.prefix_ends;
    hand_over_line_ = hand_over.line;
    hand_over_column_ = hand_over.column;
    prefix_columns_ = hand_over.prefix_columns;
    const Expected<bool> prefix = feed_expat(hand_over.prefix.data(), hand_over.prefix.size(), false);
    const Expected<bool> rest =
        prefix && *prefix ? feed_expat(hand_over.rest.data(), hand_over.rest.size(), last) : prefix;
    tokenizer_.reset();
    return rest;
}

Expected<bool> XmlPartParser::expat_result(int status)
{
    if (failed_) return make_error(message_name_ + ": " + error_);
    if (stopped_) return false;
    if (status != XML_STATUS_OK) {
        return make_error(message_name_ + ": " + XML_ErrorString(XML_GetErrorCode(parser_)) + expat_position());
    }
    return true;
}

Expected<bool> XmlPartParser::parsed_by_expat(int status, bool last)
{
    Expected<bool> result = expat_result(status);
    if (!result || !*result || last) return result;
    expat_unfinished_ = expat_unfinished_bytes();
    if (expat_unfinished_ >= max_token_bytes) {
        return make_error(message_name_ + ": a tag or other markup longer than " + std::to_string(max_token_bytes)
                          + " bytes" + expat_position());
    }
    return result;
}

std::size_t XmlPartParser::expat_unfinished_bytes() const
{
    // Between two parses expat's position is the start of the token it has not finished, or
    // the end of what it was given. Where its offsets are 32 bits wide (Windows) they wrap
    // in a part beyond 2 GiB: taken modulo that width, the difference is exact all the same.
    using Offset = std::make_unsigned_t<XML_Index>;
    return static_cast<std::size_t>(static_cast<Offset>(expat_fed_)
                                    - static_cast<Offset>(XML_GetCurrentByteIndex(parser_)));
}

std::string XmlPartParser::expat_position() const
{
    // expat counts from the start of what it was given: the prefix of a hand-over is all on
    // its first line, and what follows starts at the hand-over point.
    std::uint64_t line = XML_GetCurrentLineNumber(parser_);
    std::uint64_t column = XML_GetCurrentColumnNumber(parser_);
    if (line == 1) {
        column = hand_over_column_ + (column > prefix_columns_ ? column - prefix_columns_ : 0);
        line = hand_over_line_;
    } else {
        line += hand_over_line_ - 1;
    }
    return " at line " + std::to_string(line) + ", column " + std::to_string(column + 1);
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

bool XmlPartParser::element_opens(std::size_t name_bytes)
{
    text_run_ = 0;
    if (++depth_ > max_depth) {
        fail("elements nest more than " + std::to_string(max_depth) + " deep");
        return false;
    }
    if (name_bytes > max_name_bytes) {
        fail("an element name longer than " + std::to_string(max_name_bytes) + " bytes");
        return false;
    }
    return true;
}

void XmlPartParser::element_closes()
{
    text_run_ = 0;
    if (depth_ > 0) --depth_;
}

bool XmlPartParser::text_goes_on(std::size_t bytes)
{
    text_run_ += bytes;
    if (text_run_ <= max_token_bytes) return true;
    fail("a run of text longer than " + std::to_string(max_token_bytes) + " bytes");
    return false;
}

// The tokenizer delivers nothing once halted_ is set.
void XmlPartParser::start_element(std::string_view name, const char** attributes)
{
    if (element_opens(name.size())) on_start(local_part(name), attributes);
}

void XmlPartParser::end_element(std::string_view name)
{
    element_closes();
    on_end(local_part(name));
}

void XmlPartParser::text(std::string_view text)
{
    if (text_goes_on(text.size())) on_text(text);
}

void XmlPartParser::start_handler(void* self, const char* name, const char** attributes)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (parser->starts_to_drop_ > 0) {
        --parser->starts_to_drop_;  // an element the plain reading has delivered already
        return;
    }
    if (parser->failed_ || parser->stopped_) return;
    std::size_t name_bytes = 0;
    const std::string_view local = local_part(name, name_bytes);
    if (parser->element_opens(name_bytes)) parser->on_start(local, attributes);
}

void XmlPartParser::end_handler(void* self, const char* name)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (parser->ends_to_drop_ > 0) {
        --parser->ends_to_drop_;
        return;
    }
    if (parser->failed_ || parser->stopped_) return;
    parser->element_closes();
    parser->on_end(local_part(name));
}

void XmlPartParser::text_handler(void* self, const char* text, int length)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (parser->failed_ || parser->stopped_) return;
    const auto bytes = static_cast<std::size_t>(length);
    if (parser->text_goes_on(bytes)) parser->on_text(std::string_view(text, bytes));
}

void XmlPartParser::doctype_handler(void* self, const char*, const char*, const char*, int)
{
    // Ends the parsing at the declaration, before a part can define entities of its own for expat
    // to expand.
    static_cast<XmlPartParser*>(self)->fail("a document type declaration is not allowed here");
}

}  // namespace velkaro::xlsx
