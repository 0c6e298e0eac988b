#include "clean/DuplicateSelector.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/Utf8.h"
#include "record/ExactTime.h"

namespace velkaro::clean {

namespace {

struct RankedRow {
    std::size_t path_len;
    std::string_view modified;
    std::string_view modified_ns;
    std::string_view path;
    std::uint32_t row;
};

// Shorter paths first, then the later modification time, then the path first in byte
// order. The local-time texts compare in time order to the second, except in the hour
// that repeats when clocks go back; the exact times compare truly, to the nanosecond,
// and are used for a whole group or not at all, so that the order stays consistent
// when only some rows have them.
bool keeps_before(const RankedRow& a, const RankedRow& b, bool by_exact_time)
{
    if (a.path_len != b.path_len) return a.path_len < b.path_len;
    const int later =
        by_exact_time ? compare_exact_times(a.modified_ns, b.modified_ns) : a.modified.compare(b.modified);
    if (later != 0) return later > 0;
    return a.path < b.path;
}

class RecordsInput : public SelectionInput {
public:
    explicit RecordsInput(const std::vector<FileRecord>& rows) : rows_(rows) {}
    std::size_t size() const override { return rows_.size(); }
    std::string_view hash(std::size_t row) const override { return rows_[row].hash; }
    std::string_view path(std::size_t row) const override { return rows_[row].path; }
    std::string_view modified(std::size_t row) const override { return rows_[row].modified; }
    std::string_view modified_ns(std::size_t row) const override { return rows_[row].modified_ns; }

private:
    const std::vector<FileRecord>& rows_;
};

}  // namespace

RowSelection select_duplicate_rows(const SelectionInput& rows)
{
    RowSelection selection;
    const std::size_t count = rows.size();
    if (count == 0) return selection;

    // Rows of one digest next to each other, each digest's rows in report order. Sorting
    // row numbers by a 64-bit key of the digest text holds nothing per digest and compares
    // whole texts only where keys are equal, which matters with a million rows.
    struct Keyed {
        std::uint64_t key;
        std::uint32_t row;
    };
    std::vector<Keyed> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = Keyed{std::hash<std::string_view>()(rows.hash(i)), static_cast<std::uint32_t>(i)};
    }
    std::sort(order.begin(), order.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.row < b.row; });
    // Most digests stand once, and their rows are not looked at again: only a run of two or
    // more rows with one key is read, and those reads go to rows all over the store.
    std::vector<RankedRow> ranked;
    std::vector<std::uint32_t> first_rows;
    const auto take_group = [&](std::size_t start, std::size_t end) {
        // A row without a digest names a file that was never read: it is nobody's copy, and
        // rows without one are not one content.
        if (rows.hash(order[start].row).empty()) return;
        selection.total_duplicates += end - start - 1;
        if (end - start < 2) return;
        ranked.clear();
        bool by_exact_time = true;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t row = order[i].row;
            const std::string_view path = rows.path(row);
            const std::string_view exact = rows.modified_ns(row);
            by_exact_time = by_exact_time && is_exact_time(exact);
            ranked.push_back(RankedRow{platform::code_point_count(path), rows.modified(row), exact, path, row});
        }
        // Stable, so that a path standing twice in the report keeps report order.
        std::stable_sort(ranked.begin(), ranked.end(), [by_exact_time](const RankedRow& a, const RankedRow& b) {
            return keeps_before(a, b, by_exact_time);
        });
        RowGroup& group = selection.groups.emplace_back();
        group.keep_row = ranked.front().row;
        group.remove_rows.reserve(ranked.size() - 1);
        for (auto item = ranked.begin() + 1; item != ranked.end(); ++item) group.remove_rows.push_back(item->row);
        first_rows.push_back(order[start].row);  // the digest's first appearance
    };
    for (std::size_t start = 0; start < count;) {
        std::size_t end = start + 1;
        while (end < count && order[end].key == order[start].key) ++end;
        if (end - start >= 2) {
            bool one_digest = true;
            const std::string_view digest = rows.hash(order[start].row);
            for (std::size_t i = start + 1; i < end && one_digest; ++i) one_digest = rows.hash(order[i].row) == digest;
            if (!one_digest) {
                // Two different digests with one key share the run: it is put in digest
                // order, still in report order within each digest, and split by digest.
                std::stable_sort(
                    order.begin() + static_cast<std::ptrdiff_t>(start),
                    order.begin() + static_cast<std::ptrdiff_t>(end),
                    [&rows](const Keyed& a, const Keyed& b) { return rows.hash(a.row) < rows.hash(b.row); });
                for (std::size_t part = start; part < end;) {
                    std::size_t part_end = part + 1;
                    while (part_end < end && rows.hash(order[part_end].row) == rows.hash(order[part].row)) ++part_end;
                    take_group(part, part_end);
                    part = part_end;
                }
                start = end;
                continue;
            }
        }
        take_group(start, end);
        start = end;
    }
    // Groups are handed on in the order in which their digest first appears in the report.
    std::vector<std::uint32_t> by_first(selection.groups.size());
    for (std::size_t i = 0; i < by_first.size(); ++i) by_first[i] = static_cast<std::uint32_t>(i);
    std::sort(by_first.begin(), by_first.end(),
              [&](std::uint32_t a, std::uint32_t b) { return first_rows[a] < first_rows[b]; });
    std::vector<RowGroup> ordered;
    ordered.reserve(by_first.size());
    for (const std::uint32_t index : by_first) ordered.push_back(std::move(selection.groups[index]));
    selection.groups = std::move(ordered);
    return selection;
}

DuplicateSelection select_duplicates(std::vector<FileRecord>&& rows)
{
    const RowSelection chosen = select_duplicate_rows(RecordsInput(rows));
    DuplicateSelection selection;
    selection.total_duplicates = chosen.total_duplicates;
    // Every row is in one group only, so it is never read again once moved out.
    for (const RowGroup& chosen_group : chosen.groups) {
        DuplicateGroup& group = selection.groups.emplace_back();
        group.keep_row = std::move(rows[chosen_group.keep_row]);
        group.hash = group.keep_row.hash;
        group.remove_rows.reserve(chosen_group.remove_rows.size());
        for (const std::uint32_t row : chosen_group.remove_rows) group.remove_rows.push_back(std::move(rows[row]));
    }
    rows.clear();
    return selection;
}

}  // namespace velkaro::clean
