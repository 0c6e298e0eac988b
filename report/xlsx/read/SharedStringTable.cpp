/*
 * Builds the list of shared strings from one XML part as it streams by. load() gives the archive a
 * parser that refers to the new table's vector, and the parser's handlers collect the text of a t
 * element, decode it into the current item when the element ends and store the item when its si
 * ends. Items without text are stored too, so an item's index stays its position in the part.
 */
#include "report/xlsx/read/SharedStringTable.h"

#include <cstdint>

#include "report/xlsx/CellText.h"
#include "report/xlsx/read/XmlPartParser.h"

namespace velkaro::xlsx {

namespace {

class SharedStringsParser : public XmlPartParser {
public:
    SharedStringsParser(std::string part_name, std::vector<std::string>& strings, std::uint64_t memory_budget)
        : XmlPartParser(std::move(part_name)), strings_(strings), memory_budget_(memory_budget)
    {
    }

protected:
    void on_start(std::string_view name, const char**) override
    {
        if (name == "si") {
            in_item_ = true;
            item_.clear();
        } else if (name == "rPh") {
            // Counted rather than flagged, so that text stays left out until the outermost rPh has
            // ended.
            ++phonetic_depth_;
        } else if (name == "t" && in_item_ && phonetic_depth_ == 0) {
            in_text_ = true;
            text_.clear();
        }
    }

    void on_end(std::string_view name) override
    {
        if (name == "t" && in_text_) {
            in_text_ = false;
            // Decoded only here because the text may arrive in pieces, and an escape such as
            // "_x000D_" could be split between two of them.
            append_unescaped_cell_text(text_, item_);
            // on_text() limits one run, this the joined runs: two of 600,000 bytes each pass there
            // and fail here.
            if (item_.size() > SharedStringTable::max_text_bytes) too_long();
        } else if (name == "rPh") {
            if (phonetic_depth_ > 0) --phonetic_depth_;
        } else if (name == "si" && in_item_) {
            in_item_ = false;
            // Every item costs a string, also an empty one that took five bytes of XML.
            table_bytes_ += sizeof(std::string) + item_.size();
            if (table_bytes_ > memory_budget_) {
                fail("the shared strings would take far more memory than the workbook's size accounts for");
                return;
            }
            strings_.push_back(std::move(item_));
            item_ = std::string();
        }
    }

    void on_text(std::string_view text) override
    {
        if (!in_text_) return;
        if (text_.size() + text.size() > SharedStringTable::max_text_bytes) {
            too_long();
            return;
        }
        text_.append(text);
    }

private:
    void too_long()
    {
        // The current item is not stored yet, so the size is its index, counted from 0.
        fail("shared string " + std::to_string(strings_.size()) + " holds more than "
             + std::to_string(SharedStringTable::max_text_bytes) + " bytes of text");
    }

    std::vector<std::string>& strings_;
    const std::uint64_t memory_budget_;
    std::uint64_t table_bytes_ = 0;
    std::string item_;
    std::string text_;
    bool in_item_ = false;
    bool in_text_ = false;
    int phonetic_depth_ = 0;
};

}  // namespace

Expected<SharedStringTable> SharedStringTable::load(XlsxArchive& archive, const std::string& part_name)
{
    SharedStringTable table;
    SharedStringsParser parser(part_name, table.strings_, archive.memory_budget());
    if (auto read = archive.stream_part(part_name, parser); !read) return read.error();
    return table;
}

}  // namespace velkaro::xlsx
