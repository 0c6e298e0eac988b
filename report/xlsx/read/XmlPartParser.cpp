#include "report/xlsx/read/XmlPartParser.h"

#include <cstring>

#include <expat.h>

#include "report/xlsx/CellText.h"

namespace velkaro::xlsx {

namespace {

// Namespace processing is left off: it would hand over every name with its namespace in
// front, only for that to be skipped again at every element. Names come as written, and the
// local name is whatever follows the prefix.
std::string_view local_part(const char* name)
{
    // One pass finds both the end and the first colon.
    const char* local = nullptr;
    const char* at = name;
    for (; *at; ++at) {
        if (*at == ':' && !local) local = at + 1;
    }
    if (!local) local = name;
    return std::string_view(local, static_cast<std::size_t>(at - local));
}

// name == text, without measuring text first: attribute names are compared by the million.
bool equals(std::string_view name, const char* text)
{
    for (const char c : name) {
        if (*text++ != c) return false;
    }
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
}

XmlPartParser::~XmlPartParser()
{
    XML_ParserFree(parser_);
}

void* XmlPartParser::buffer(std::size_t size)
{
    if (!parser_) return nullptr;
    return XML_GetBuffer(parser_, static_cast<int>(size));
}

Expected<bool> XmlPartParser::consume(std::size_t size, bool last)
{
    const XML_Status status = XML_ParseBuffer(parser_, static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
    if (failed_) return make_error(message_name_ + ": " + error_);
    if (stopped_) return false;
    if (status != XML_STATUS_OK) {
        return make_error(message_name_ + ": " + XML_ErrorString(XML_GetErrorCode(parser_)) + " at line "
                          + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column "
                          + std::to_string(XML_GetCurrentColumnNumber(parser_) + 1));
    }
    return true;
}

void XmlPartParser::fail(std::string message)
{
    if (failed_ || stopped_) return;
    failed_ = true;
    error_ = std::move(message);
    XML_StopParser(parser_, XML_FALSE);
}

void XmlPartParser::stop()
{
    if (failed_ || stopped_) return;
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
}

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
        if (colon && local_name == colon + 1) return attributes[1];
    }
    return nullptr;
}

void XmlPartParser::start_handler(void* self, const char* name, const char** attributes)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (!parser->failed_ && !parser->stopped_) parser->on_start(local_part(name), attributes);
}

void XmlPartParser::end_handler(void* self, const char* name)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (!parser->failed_ && !parser->stopped_) parser->on_end(local_part(name));
}

void XmlPartParser::text_handler(void* self, const char* text, int length)
{
    auto* parser = static_cast<XmlPartParser*>(self);
    if (!parser->failed_ && !parser->stopped_) {
        parser->on_text(std::string_view(text, static_cast<std::size_t>(length)));
    }
}

void XmlPartParser::doctype_handler(void* self, const char*, const char*, const char*, int)
{
    static_cast<XmlPartParser*>(self)->fail("a document type declaration is not allowed here");
}

}  // namespace velkaro::xlsx
