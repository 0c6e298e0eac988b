#include "report/ParallelSheetSink.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace velkaro::report {

namespace {

constexpr std::string_view row_end = "</row>";
constexpr std::string_view slice_start = "<sheetData>";
constexpr std::string_view slice_end = "</sheetData>";

// Comments, CDATA sections, document type declarations and processing instructions all
// begin so; without them, every '<' of the text is markup. '!' and '?' are rare in a
// worksheet, so looking for them is much quicker than looking at every '<'.
bool holds_other_markup(std::string_view xml, std::size_t document_offset)
{
    if (!xml.empty() && xml.back() == '<') return true;  // cannot tell what follows
    for (const char mark : {'!', '?'}) {
        const char* const begin = xml.data();
        const char* const end = begin + xml.size();
        for (const char* at = begin; at < end;) {
            const auto* found = static_cast<const char*>(std::memchr(at, mark, static_cast<std::size_t>(end - at)));
            if (!found) break;
            const std::size_t offset = static_cast<std::size_t>(found - begin);
            const bool after_open = offset > 0 && found[-1] == '<';
            // The XML declaration, "<?xml", stands first in the document.
            if (after_open && !(mark == '?' && document_offset + offset == 1)) return true;
            at = found + 1;
        }
    }
    return false;
}

// Slices are parsed as UTF-8, which is what a document without a declared encoding is,
// unless it starts as UTF-16 does. Any other declared encoding reads the same bytes as
// other characters, so such a document is read by the part's parser alone.
bool read_as_utf8(std::string_view start)
{
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (start.substr(0, byte_order_mark.size()) == byte_order_mark) start.remove_prefix(byte_order_mark.size());
    // UTF-16 puts a zero byte beside every character of markup, or starts with its own mark.
    if (start.empty() || start.substr(0, 4).find('\0') != std::string_view::npos) return false;
    if (start[0] == '\xFE' || start[0] == '\xFF') return false;
    if (start.substr(0, 5) != "<?xml") return true;
    const std::string_view declaration = start.substr(0, start.find("?>"));
    const std::size_t name = declaration.find("encoding");
    if (name == std::string_view::npos) return true;
    const std::size_t quote = declaration.find_first_of("\"'", name);
    if (quote == std::string_view::npos) return false;
    const std::size_t end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string_view::npos) return false;
    const std::string_view encoding = declaration.substr(quote + 1, end - quote - 1);
    constexpr std::string_view utf8 = "utf-8";
    if (encoding.size() != utf8.size()) return false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((encoding[i] | 0x20) != utf8[i]) return false;
    }
    return true;
}

// Hands bytes to a parser the way an archive streams a part to it.
Expected<bool> feed(XmlPartParser& parser, std::string_view bytes)
{
    void* target = parser.buffer(bytes.size());
    if (!target) return make_error(parser.part_name() + ": out of memory");
    std::memcpy(target, bytes.data(), bytes.size());
    return parser.consume(bytes.size(), false);
}

}  // namespace

struct ParallelSheetSink::Slice {
    std::string xml;
    std::uint64_t table_bytes = 0;
    std::uint64_t table_limit = 0;
    // Filled by the thread that parses it; read once done is set, under the mutex.
    bool done = false;
    bool parsed = false;  // every row of the slice is in cells; else the part's parser must read it
    // Row after row: its number and whether that counts from the top of the worksheet (else
    // from the slice's start), how many cells have a text, then each as column, length, bytes.
    std::string cells;
    std::size_t rows = 0;
    // The number of the slice's last row, also one without a value; counted as the rows are.
    std::uint64_t last_row = 0;
    bool last_row_known = false;
};

ParallelSheetSink::ParallelSheetSink(SheetParser& primary, const SharedStringTable& strings, ReportTable& table,
                                     std::uint64_t& table_bytes, TableLimit table_limit, Settings settings)
    : primary_(primary),
      strings_(strings),
      table_(table),
      table_bytes_(table_bytes),
      table_limit_(std::move(table_limit)),
      settings_(settings)
{
}

ParallelSheetSink::~ParallelSheetSink()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void* ParallelSheetSink::buffer(std::size_t size)
{
    received_ = waiting_.size();
    waiting_.resize(received_ + size);
    return waiting_.data() + received_;
}

Expected<bool> ParallelSheetSink::consume(std::size_t size, bool last)
{
    waiting_.resize(received_ + size);
    if (last) {
        const auto delivered = deliver(0);
        if (!delivered || !*delivered) return delivered;
        const auto fed = feed_primary(waiting_.data(), waiting_.size(), true);
        waiting_.clear();
        return fed;
    }
    if (waiting_.size() < settings_.slice_bytes) return true;

    std::size_t cut = waiting_.size();
    if (slices_allowed_) {
        cut = cut_point();
        if (cut == 0) {
            if (waiting_.size() < 16 * settings_.slice_bytes) return true;  // a long row, or a long start
            slices_allowed_ = false;  // so much without a row's end: nothing here to cut
            cut = waiting_.size();
        }
    }
    if (may_start_slices()) {
        hand_out(cut);
        // A few slices ahead keep every thread busy; more would only hold memory.
        return deliver(2 * threads_.size() + 2);
    }
    const auto delivered = deliver(0);
    if (!delivered || !*delivered) return delivered;
    const auto fed = feed_primary(waiting_.data(), cut, false);
    waiting_.erase(0, cut);
    return fed;
}

std::size_t ParallelSheetSink::cut_point() const
{
    const std::size_t at = waiting_.rfind(row_end);
    return at == std::string::npos ? 0 : at + row_end.size();
}

bool ParallelSheetSink::may_start_slices() const
{
    // A slice is parsed as the content of an element, by a parser that starts between rows;
    // rows after the document element has ended are no content at all, and only the part's
    // parser can tell so.
    return slices_allowed_ && settings_.threads > 0 && primary_.mode() == SheetParser::Mode::Append
           && primary_.open_elements() > 0 && primary_.between_rows();
}

void ParallelSheetSink::hand_out(std::size_t cut)
{
    if (threads_.empty()) {
        for (int i = 0; i < settings_.threads; ++i) threads_.emplace_back(&ParallelSheetSink::work, this);
    }
    std::unique_ptr<Slice> slice;
    if (spare_.empty()) {
        slice = std::make_unique<Slice>();
    } else {
        slice = std::move(spare_.back());
        spare_.pop_back();
    }
    // The slice takes the text itself; only the start of the next row, after the cut, is copied.
    slice->xml.swap(waiting_);
    waiting_.assign(slice->xml, cut, std::string::npos);
    slice->xml.resize(cut);
    slice->table_bytes = table_bytes_;
    slice->table_limit = table_limit_();
    slice->done = slice->parsed = false;
    slice->cells.clear();
    slice->rows = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        to_parse_.push_back(slice.get());
    }
    work_ready_.notify_one();
    in_order_.push_back(std::move(slice));
}

Expected<bool> ParallelSheetSink::deliver(std::size_t keep_at_most)
{
    while (!in_order_.empty()) {
        Slice& slice = *in_order_.front();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!slice.done) {
                if (in_order_.size() <= keep_at_most) return true;
                slice_done_.wait(lock, [&slice] { return slice.done; });
            }
        }
        if (slice.parsed && slices_allowed_) {
            const char* at = slice.cells.data();
            const auto take_number = [&at] {
                std::uint32_t value = 0;
                std::memcpy(&value, at, sizeof value);
                at += sizeof value;
                return static_cast<std::size_t>(value);
            };
            // A slice counts its rows from its own start until a row gives its number.
            const std::uint64_t rows_before = primary_.row_number();
            const auto row_number = [rows_before](std::uint64_t number, bool known) {
                return known ? number : rows_before + number;
            };
            row_.resize(table_.columns.size());
            for (std::size_t row = 0; row < slice.rows; ++row) {
                std::uint64_t number = 0;
                std::memcpy(&number, at, sizeof number);
                at += sizeof number;
                const bool known = *at++ != 0;
                for (std::string& cell : row_) cell.clear();
                for (std::size_t filled = take_number(); filled > 0; --filled) {
                    const std::size_t column = take_number();
                    const std::size_t length = take_number();
                    row_[column].assign(at, length);
                    at += length;
                }
                table_.row_sink(table_.columns, row_, RowPlace{primary_.sheet(), row_number(number, known)});
            }
            primary_.continue_after_row(row_number(slice.last_row, slice.last_row_known));
            primary_.skip_bytes(slice.xml.size());
            ++slices_parsed_apart_;
        } else {
            // From here on the part's parser reads everything itself, this slice first:
            // what it makes of anything unusual is what counts.
            slices_allowed_ = false;
            const auto fed = feed_primary(slice.xml.data(), slice.xml.size(), false);
            if (!fed || !*fed) return fed;
        }
        spare_.push_back(std::move(in_order_.front()));
        in_order_.pop_front();
    }
    return true;
}

Expected<bool> ParallelSheetSink::feed_primary(const char* data, std::size_t size, bool last)
{
    if (size > 0) {
        // Once slices are handed out, this parser gets only the end of the part, or every
        // byte after a slice it must read itself; either way no further slice is cut.
        if (slices_allowed_ && primary_fed_ == 0 && !read_as_utf8({data, size})) slices_allowed_ = false;
        if (slices_allowed_ && holds_other_markup({data, size}, primary_fed_)) slices_allowed_ = false;
        primary_fed_ += size;
        const auto more = feed(primary_, {data, size});
        if (!more || !*more) return more;
    }
    if (last) return primary_.consume(0, true);
    return true;
}

void ParallelSheetSink::work()
{
    for (;;) {
        Slice* slice = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [this] { return closing_ || !to_parse_.empty(); });
            if (closing_) return;
            slice = to_parse_.front();
            to_parse_.pop_front();
        }
        parse(*slice);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slice->done = true;
        }
        slice_done_.notify_one();
    }
}

void ParallelSheetSink::parse(Slice& slice) const
{
    // Only a plain run of rows is parsed here; anything else is left to the part's parser.
    // An end of the sheet's rows inside the slice leaves the wrapper below unbalanced.
    if (holds_other_markup(slice.xml, 1)) return;

    // The part's parser holds one row at a time, a slice all of its rows: shared strings
    // can make a few bytes of XML into a long text, so a slice whose rows would take far
    // more memory than its XML is left to the part's parser too.
    const std::size_t cells_limit = 4 * slice.xml.size() + (std::size_t{1} << 20);
    bool too_large = false;
    const SheetParser* counting = nullptr;  // the slice's parser, which knows how it counts
    ReportTable rows;
    rows.columns = table_.columns;
    rows.row_sink = [&](const std::vector<std::string>&, std::vector<std::string>& row, const RowPlace& place) {
        if (too_large) return;
        slice.cells.append(reinterpret_cast<const char*>(&place.row), sizeof place.row);
        slice.cells += counting->row_number_known() ? '\1' : '\0';
        // Only the cells with a text: a wide header must not make every row wide.
        const auto append_number = [&slice](std::size_t number) {
            const auto value = static_cast<std::uint32_t>(number);
            slice.cells.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        std::size_t filled = 0;
        for (const std::string& cell : row) filled += cell.empty() ? 0 : 1;
        append_number(filled);
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (row[column].empty()) continue;
            append_number(column);
            append_number(row[column].size());
            slice.cells.append(row[column]);
        }
        ++slice.rows;
        too_large = slice.cells.size() > cells_limit;
    };
    std::uint64_t table_bytes = slice.table_bytes;
    const std::uint64_t limit = slice.table_limit;
    SheetParser parser(primary_.part_name(), SheetParser::Mode::Append, strings_, rows,
                       [limit](std::uint64_t bytes) { return bytes <= limit; }, table_bytes);
    parser.take_rows_only();
    parser.set_sheet(primary_.sheet());
    parser.start_amid_rows();
    counting = &parser;

    for (const std::string_view piece : {slice_start, std::string_view(slice.xml), slice_end}) {
        const auto more = feed(parser, piece);
        if (!more || !*more) return;
    }
    const auto finished = parser.consume(0, true);
    slice.last_row = parser.row_number();
    slice.last_row_known = parser.row_number_known();
    slice.parsed = finished && *finished && !too_large;
}

}  // namespace velkaro::report
