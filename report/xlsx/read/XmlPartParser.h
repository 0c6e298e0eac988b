#pragma once

#include <string>
#include <string_view>

#include "platform/Expected.h"
#include "report/xlsx/read/XlsxArchive.h"

typedef struct XML_ParserStruct* XML_Parser;

namespace velkaro::xlsx {

// A streaming XML parser for one workbook part. Elements are told by their local names,
// so neither the prefixes a writer chose nor the transitional or strict namespaces matter;
// the few names a workbook uses do not clash across its namespaces.
// A document type declaration is refused: workbook parts never carry one, and refusing it
// rules out entity expansion altogether.
class XmlPartParser : public PartSink {
public:
    explicit XmlPartParser(std::string part_name);
    ~XmlPartParser() override;
    XmlPartParser(const XmlPartParser&) = delete;
    XmlPartParser& operator=(const XmlPartParser&) = delete;

    void* buffer(std::size_t size) override;
    Expected<bool> consume(std::size_t size, bool last) override;

    const std::string& part_name() const { return part_name_; }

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
    static void start_handler(void* self, const char* name, const char** attributes);
    static void end_handler(void* self, const char* name);
    static void text_handler(void* self, const char* text, int length);
    static void doctype_handler(void* self, const char*, const char*, const char*, int);

    std::string part_name_;
    std::string message_name_;
    XML_Parser parser_;
    std::string error_;
    bool failed_ = false;
    bool stopped_ = false;
};

}  // namespace velkaro::xlsx
