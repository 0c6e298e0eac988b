#include "clean/DuplicateSelector.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/Utf8.h"

namespace velkaro::clean {

namespace {

struct RankedRow {
    std::size_t path_len;
    std::string_view modified;
    std::uint32_t row;
};

// Shorter paths first, then the later modification time; the texts of that form compare
// in time order.
bool keeps_before(const RankedRow& a, const RankedRow& b)
{
    if (a.path_len != b.path_len) return a.path_len < b.path_len;
    return a.modified > b.modified;
}

DuplicateSelection select_from(std::vector<FileRecord>& rows)
{
    // The rows of every digest, in report order; digests numbered by first appearance.
    std::unordered_map<std::string_view, std::uint32_t> digest_numbers;
    digest_numbers.reserve(rows.size());
    std::vector<std::vector<std::uint32_t>> rows_of_digest;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [entry, is_new] =
            digest_numbers.try_emplace(rows[i].hash, static_cast<std::uint32_t>(rows_of_digest.size()));
        if (is_new) rows_of_digest.emplace_back();
        rows_of_digest[entry->second].push_back(static_cast<std::uint32_t>(i));
    }
    digest_numbers = {};

    DuplicateSelection selection;
    selection.total_duplicates = rows.size() - rows_of_digest.size();

    // Every row is in one group only, so it is never read again once handed on.
    const auto hand_on = [&rows](std::uint32_t row) -> FileRecord { return std::move(rows[row]); };

    // Groups are handed on in the order in which their digest first appears in the report.
    std::vector<RankedRow> ranked;
    for (const auto& members : rows_of_digest) {
        if (members.size() < 2) continue;
        ranked.clear();
        for (const std::uint32_t row : members) {
            ranked.push_back(RankedRow{platform::code_point_count(rows[row].path), rows[row].modified, row});
        }
        // Stable, so rows that tie on both keys keep report order: the first of them stays.
        std::stable_sort(ranked.begin(), ranked.end(), keeps_before);

        DuplicateGroup& group = selection.groups.emplace_back();
        group.keep_row = hand_on(ranked.front().row);
        group.hash = group.keep_row.hash;
        group.remove_rows.reserve(ranked.size() - 1);
        for (auto item = ranked.begin() + 1; item != ranked.end(); ++item) {
            group.remove_rows.push_back(hand_on(item->row));
        }
    }
    return selection;
}

}  // namespace

DuplicateSelection select_duplicates(std::vector<FileRecord>&& rows)
{
    DuplicateSelection selection = select_from(rows);
    rows.clear();
    return selection;
}

}  // namespace velkaro::clean
