/*
 * Streams up to three XML parts in turn, each read telling where the next one lies, and boils them
 * down to a list of part names. The two parsers only collect while stream_part runs; load looks at
 * their results after it has returned. Targets become plain part names during parsing, with an
 * empty name standing for one that cannot be used, so load just tests for emptiness. The first
 * step that fails ends load with its error.
 */
#include "report/xlsx/read/WorkbookIndex.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "report/xlsx/CellText.h"
#include "report/xlsx/read/XmlPartParser.h"

namespace velkaro::xlsx {

namespace {

// Used when there is no package relationships part, or when that part names no usable office
// document.
const std::string default_workbook_part = "xl/workbook.xml";

// Relationship types are long URIs whose front differs between the two variants of the format;
// comparing just the tail accepts both.
bool ends_with(std::string_view text, std::string_view tail)
{
    // The size test has to come first: with a tail longer than text the subtraction would wrap
    // round and substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name; empty for external or unusable targets
};

// Keeps external and unusable targets too, with an empty target, so that load can tell the user
// which sheet's id led nowhere.
class RelationshipsParser : public XmlPartParser {
public:
    RelationshipsParser(std::string part_name, std::string base_folder)
        : XmlPartParser(std::move(part_name)), base_folder_(std::move(base_folder))
    {
    }

    std::vector<Relationship> relationships;

    const Relationship* find_type(std::string_view type_tail) const
    {
        for (const Relationship& relationship : relationships) {
            // Entries without a target are passed over here, so a later usable one of the same
            // type still counts. find_id does not do this: it gives the first entry with the id,
            // usable or not. Both pointers lead into the vector and hold only while it does not
            // grow.
            if (ends_with(relationship.type, type_tail) && !relationship.target.empty()) return &relationship;
        }
        return nullptr;
    }

    // The first relationship with this id. Looked up once per sheet, so a map: a workbook
    // of many sheets must not cost time in the square of their number.
    const Relationship* find_id(const std::string& id) const
    {
        const auto found = first_with_id_.find(id);
        return found == first_with_id_.end() ? nullptr : &relationships[found->second];
    }

protected:
    void on_start(std::string_view name, const char** attributes) override
    {
        if (name != "Relationship") return;
        const char* id = attribute(attributes, "Id");
        const char* type = attribute(attributes, "Type");
        const char* target = attribute(attributes, "Target");
        const char* mode = attribute(attributes, "TargetMode");
        // An incomplete entry is dropped without an error; a sheet that refers to it fails later
        // in load, as an unknown id.
        if (!id || !type || !target) return;
        Relationship relationship{id, type, {}};
        // A missing TargetMode means a target inside the package.
        if (!mode || std::string_view(mode) != "External") {
            relationship.target = WorkbookIndex::resolve_target(base_folder_, target);
        }
        // emplace leaves an id that is already there alone, so the first of two equal ids wins. It
        // must run before the push_back: size() is then the index the new element will get, and
        // the id has not been moved away yet.
        first_with_id_.emplace(relationship.id, relationships.size());
        relationships.push_back(std::move(relationship));
    }
    void on_end(std::string_view) override {}

private:
    std::string base_folder_;
    // Indices, not pointers, since the vector moves its elements as it grows.
    std::unordered_map<std::string, std::size_t> first_with_id_;
};

class SheetListParser : public XmlPartParser {
public:
    using XmlPartParser::XmlPartParser;

    std::vector<std::string> relationship_ids;  // in workbook order

protected:
    void on_start(std::string_view name, const char** attributes) override
    {
        if (name != "sheet") return;
        // The id stands in a namespace whose prefix the file may choose, usually "r:id", so any
        // prefix is accepted. A plain "id" or "sheetId" does not match.
        const char* id = prefixed_attribute(attributes, "id");
        if (!id) {
            fail("a sheet without its relationship id");
            return;
        }
        relationship_ids.emplace_back(id);
    }
    void on_end(std::string_view name) override
    {
        if (name == "sheets") stop();  // the rest of the workbook part is of no use here
    }
};

// Names and ids come from the file itself: shown only as printable one-line text.
std::string shown(const std::string& text)
{
    return printable_excerpt(text, 200);
}

// Keeps the slash: "xl/workbook.xml" gives "xl/", so a file name can be appended directly. A part
// at the package root gives an empty text.
std::string folder_of(const std::string& part)
{
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels".
std::string relationships_part_of(const std::string& part)
{
    const auto slash = part.rfind('/');
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + file + ".rels";
}

std::string percent_decoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present and valid; otherwise the percent sign is kept as an ordinary
        // character, as in "50%" or "%zz".
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0
            && hex_digit_value(text[i + 2]) >= 0) {
            // "%20" gives 2 * 16 + 0 = 32, a space. The step of 2, with the loop's own, passes the
            // whole escape, so decoded characters are not decoded again.
            out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            // Only a backslash written as such turns into a slash; one escaped as "%5C" stays a
            // backslash.
            out += text[i] == '\\' ? '/' : text[i];
        }
    }
    return out;
}

}  // namespace

std::string WorkbookIndex::resolve_target(const std::string& base_folder, const std::string& target)
{
    // Decoding comes before the split, so escaped dots and slashes count like plain ones when ".."
    // is resolved below.
    std::string path = percent_decoded(target);
    path = !path.empty() && path[0] == '/' ? path.substr(1) : base_folder + path;

    std::vector<std::string> segments;
    std::size_t from = 0;
    // With base "xl/" and target "../xl/./sheet1.xml" the segments go: xl pushed, taken off by
    // "..", xl pushed again, "." ignored, sheet1.xml pushed; the result is "xl/sheet1.xml". Empty
    // segments from doubled or trailing slashes vanish as well.
    while (from <= path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        const std::string segment = path.substr(from, to - from);
        if (segment == "..") {
            if (segments.empty()) return {};
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        from = to + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments) {
        if (!resolved.empty()) resolved += '/';
        resolved += segment;
    }
    return resolved;
}

Expected<WorkbookIndex> WorkbookIndex::load(XlsxArchive& archive)
{
    std::string workbook_part = default_workbook_part;
    // Asked first because stream_part treats a missing part as an error, while this one may be
    // absent.
    if (archive.has_part("_rels/.rels")) {
        RelationshipsParser package("_rels/.rels", "");
        if (auto read = archive.stream_part("_rels/.rels", package); !read) return read.error();
        if (const Relationship* office = package.find_type("/officeDocument")) workbook_part = office->target;
    }

    SheetListParser sheet_list(workbook_part);
    if (auto read = archive.stream_part(workbook_part, sheet_list); !read) return read.error();
    if (sheet_list.relationship_ids.empty()) return make_error(shown(workbook_part) + ": the workbook lists no sheet");

    const std::string relationships_part = relationships_part_of(workbook_part);
    RelationshipsParser workbook_relationships(relationships_part, folder_of(workbook_part));
    // Unlike the package relationships, this part is required: without it no sheet can be found.
    if (auto read = archive.stream_part(relationships_part, workbook_relationships); !read) return read.error();

    WorkbookIndex index;
    // Each part once, also when two sheets name it in ways that differ only in case.
    std::unordered_set<std::int64_t> entries_taken;
    // Parts not in the archive all locate to -1, so these are told apart by name. They stay in the
    // list, and stream_part reports them once they are to be read.
    std::unordered_set<std::string> missing_taken;
    for (const std::string& id : sheet_list.relationship_ids) {
        const Relationship* sheet = workbook_relationships.find_id(id);
        if (!sheet || sheet->target.empty()) {
            return make_error(shown(relationships_part) + ": no usable target for the sheet " + shown(id));
        }
        // Comes after the target check, so a sheet without a usable target is an error whatever
        // its type.
        if (!ends_with(sheet->type, "/worksheet")) continue;
        const std::int64_t entry = archive.locate(sheet->target);
        const bool new_part =
            entry >= 0 ? entries_taken.insert(entry).second : missing_taken.insert(sheet->target).second;
        if (new_part) index.worksheet_parts_.push_back(sheet->target);
    }
    if (index.worksheet_parts_.empty()) return make_error(shown(workbook_part) + ": the workbook holds no worksheet");

    if (const Relationship* strings = workbook_relationships.find_type("/sharedStrings")) {
        // The relationship wins; only without a usable one is a file of the usual name beside the
        // workbook part tried, and only if it exists.
        index.shared_strings_part_ = strings->target;
    } else if (const std::string guess = folder_of(workbook_part) + "sharedStrings.xml"; archive.has_part(guess)) {
        index.shared_strings_part_ = guess;
    }
    return index;
}

}  // namespace velkaro::xlsx
