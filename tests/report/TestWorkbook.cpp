/*
 * Builds xlsx packages from strings and zips them with libzip. The usual path is sheet_xml and
 * shared_strings_xml for the content, workbook_parts to add the parts and relationships around it,
 * without_part to drop one, and write_zip to put the list on disk. set_declared_size comes last,
 * since it edits the bytes of a finished archive. Texts are inserted without XML escaping, which
 * lets tests pass in markup, and failures are thrown as std::runtime_error.
 */
#include "TestWorkbook.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zip.h>

namespace velkaro::report::testing {

namespace {

// Zip headers store numbers with the lowest byte first: 100 becomes 64 00 00 00 in hex. The four
// bytes must already exist.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Goes through unsigned char because a byte from 0x80 up could otherwise turn negative and spoil
// the high bits.
std::uint16_t get_le16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

void write_zip(const std::string& path, const std::vector<ZipPart>& parts)
{
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) throw std::runtime_error("cannot create " + path);
    for (const ZipPart& part : parts) {
        // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees
        // it and reads it only in zip_close, so parts must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, part.content.data(), part.content.size(), 0);
        const zip_int64_t index = zip_file_add(zip, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("cannot add " + part.name);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), part.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 0);
    }
    // The archive is written here, so errors in packing or writing show up only now.
    if (zip_close(zip) != 0) throw std::runtime_error("cannot write " + path);
}

void set_declared_size(const std::string& zip_path, const std::string& part_name, std::uint32_t size)
{
    std::string bytes;
    {
        std::ifstream in(zip_path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string local_signature("PK\x03\x04", 4);
    const std::string central_signature("PK\x01\x02", 4);
    bool patched_local = false;
    bool patched_central = false;
    // A name starts 46 bytes into a central header and 30 bytes into a local one. The bound keeps
    // both offsets inside the string, and adding on the left avoids an underflow for short files.
    for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
        // Comparing the stored length as well rules out an entry whose longer name merely begins
        // with part_name.
        if (bytes.compare(at, 4, local_signature) == 0 && bytes.compare(at + 30, part_name.size(), part_name) == 0
            && get_le16(bytes, at + 26) == part_name.size()) {
            // Only the uncompressed size changes; packed size, checksum and data stay as they
            // were.
            put_le32(bytes, at + 22, size);
            patched_local = true;
        } else if (bytes.compare(at, 4, central_signature) == 0
                   && bytes.compare(at + 46, part_name.size(), part_name) == 0
                   && get_le16(bytes, at + 28) == part_name.size()) {
            put_le32(bytes, at + 24, size);
            patched_central = true;
        }
    }
    // Without this a misspelled part name would leave the archive intact and the test would check
    // an ordinary file.
    if (!patched_local || !patched_central) throw std::runtime_error("no entry " + part_name + " to patch");
    std::ofstream(zip_path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string sheet_xml(const std::string& rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + main_namespace
           + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

std::string shared_strings_xml(const std::vector<std::string>& texts)
{
    std::string xml = "<sst xmlns=\"" + main_namespace + "\">";
    for (const std::string& text : texts) xml += "<si><t>" + text + "</t></si>";
    return xml + "</sst>";
}

std::vector<ZipPart> workbook_parts(const std::vector<std::string>& worksheets, const std::string& shared_strings)
{
    std::string sheets;
    std::string relationships;
    std::vector<ZipPart> parts;
    // Counts from 1 so that sheet name, sheetId, relationship id and part name share one number.
    // An empty list gives a workbook whose sheets element is empty.
    for (std::size_t i = 1; i <= worksheets.size(); ++i) {
        const std::string n = std::to_string(i);
        sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + worksheet_type + "\" Target=\"worksheets/sheet"
                         + n + ".xml\"/>";
        parts.push_back({"xl/worksheets/sheet" + n + ".xml", worksheets[i - 1]});
    }
    if (!shared_strings.empty()) {
        relationships += "<Relationship Id=\"rIdS\" Type=\"" + relationships_namespace
                         + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.push_back({"xl/sharedStrings.xml", shared_strings});
    }
    parts.push_back({"_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\""
                         + relationships_namespace + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    parts.push_back({"xl/workbook.xml", "<workbook xmlns=\"" + main_namespace + "\" xmlns:r=\""
                                            + relationships_namespace + "\"><sheets>" + sheets
                                            + "</sheets></workbook>"});
    parts.push_back({"xl/_rels/workbook.xml.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         + relationships + "</Relationships>"});
    return parts;
}

// Relationships to the dropped part remain and then lead nowhere. A name that matches nothing
// leaves the list as it was.
std::vector<ZipPart> without_part(std::vector<ZipPart> parts, const std::string& name)
{
    std::vector<ZipPart> kept;
    for (ZipPart& part : parts) {
        if (part.name != name) kept.push_back(std::move(part));
    }
    return kept;
}

}  // namespace velkaro::report::testing
