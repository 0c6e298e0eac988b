#pragma once

// Hand-made workbooks for the reader's tests: a zip of named parts, written with libzip,
// and the plain parts every workbook needs around its worksheets.

#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::report::testing {

struct ZipPart {
    std::string name;
    std::string content;
    bool deflate = true;
};

void write_zip(const std::string& path, const std::vector<ZipPart>& parts);

// Rewrites the uncompressed size that the local and central headers of one entry declare.
void set_declared_size(const std::string& zip_path, const std::string& part_name, std::uint32_t size);

const std::string main_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string relationships_namespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string worksheet_type = relationships_namespace + "/worksheet";

// <worksheet><sheetData>rows</sheetData></worksheet>
std::string sheet_xml(const std::string& rows);
// <sst> with one plain <si><t> per text.
std::string shared_strings_xml(const std::vector<std::string>& texts);

// The parts of a workbook in the usual places: xl/workbook.xml listing one sheet per
// worksheet, xl/worksheets/sheetN.xml, and xl/sharedStrings.xml when given.
std::vector<ZipPart> workbook_parts(const std::vector<std::string>& worksheets, const std::string& shared_strings = {});

std::vector<ZipPart> without_part(std::vector<ZipPart> parts, const std::string& name);

}  // namespace velkaro::report::testing
