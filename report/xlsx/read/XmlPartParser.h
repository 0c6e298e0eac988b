#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
class XmlPartParser : public PartSink, private PlainXmlTokenizer::Receiver {
public:
    explicit XmlPartParser(std::string part_name);
    ~XmlPartParser() override;
    XmlPartParser(const XmlPartParser&) = delete;
    XmlPartParser& operator=(const XmlPartParser&) = delete;

    void* buffer(std::size_t size) override;
    Expected<bool> consume(std::size_t size, bool last) override;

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
    std::string error_;
    bool failed_ = false;
    bool stopped_ = false;
    bool halted_ = false;  // failed_ or stopped_
};

}  // namespace velkaro::xlsx
