#include "DuplicateSelector.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace velkaro {

namespace {

// A million rows do not fit in the caches, and a load that waits for the one before it
// (a table slot, then the text it names) costs hundreds of nanoseconds. The passes below
// therefore walk the rows in report order where they can and ask for the memory of later
// rows ahead of time where they cannot.
constexpr std::size_t look_ahead = 16;

inline void prefetch(const void* address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Open-addressing table from the 64-bit hash of a digest text to a dense digest number,
// numbered in the order of first appearance. A slot keeps only the upper half of the hash
// (the lower bits chose the slot) to halve the table; texts that end up sharing a number
// are caught afterwards (see number_digests).
class DigestNumbers {
public:
    explicit DigestNumbers(std::size_t expected_keys)
    {
        std::size_t capacity = 16;
        while (capacity < expected_keys * 2) capacity *= 2;
        slots_.assign(capacity, Slot{0, empty});
        mask_ = capacity - 1;
    }

    void prefetch_slot(std::uint64_t hash) const { prefetch(&slots_[hash & mask_]); }

    std::uint32_t number_of(std::uint64_t hash)
    {
        const auto check = static_cast<std::uint32_t>(hash >> 62);
        std::size_t index = hash & mask_;
        while (slots_[index].number != empty) {
            if (slots_[index].check == check) return slots_[index].number;
            index = (index + 1) & mask_;
        }
        slots_[index] = Slot{check, count_};
        return count_++;
    }

    std::size_t size() const { return count_; }

private:
    static constexpr std::uint32_t empty = UINT32_MAX;
    struct Slot {
        std::uint32_t check;
        std::uint32_t number;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::uint32_t count_ = 0;
};

struct Numbering {
    std::vector<std::uint32_t> digest_of_row;
    std::size_t distinct = 0;
};

// Gives every row the number of its digest text, in the order of first appearance.
Numbering number_digests(const std::vector<FileRecord>& rows)
{
    const std::hash<std::string_view> hasher;
    Numbering numbering;
    numbering.digest_of_row.resize(rows.size());
    std::vector<std::string_view> first_text;
    DigestNumbers numbers(rows.size());

    // The hashes of the next rows, whose slots have been asked for already.
    std::uint64_t coming[look_ahead];
    for (std::size_t i = 0; i < look_ahead && i < rows.size(); ++i) {
        coming[i] = hasher(rows[i].hash);
        numbers.prefetch_slot(coming[i]);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t hash = coming[i % look_ahead];
        if (i + look_ahead < rows.size()) {
            coming[i % look_ahead] = hasher(rows[i + look_ahead].hash);
            numbers.prefetch_slot(coming[i % look_ahead]);
        }
        const std::uint32_t number = numbers.number_of(hash);
        if (number == first_text.size()) first_text.emplace_back(rows[i].hash);
        numbering.digest_of_row[i] = number;
    }
    numbering.distinct = numbers.size();

    // Two different texts with one hash would share a number: check every row
    // against the first text of its number, and number by the texts themselves in the
    // (practically never seen) case that one does not match.
    bool collision = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        collision |= first_text[numbering.digest_of_row[i]] != rows[i].hash;
    }
    if (collision) {
        std::unordered_map<std::string_view, std::uint32_t> by_text;
        by_text.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto inserted = by_text.emplace(rows[i].hash, static_cast<std::uint32_t>(by_text.size()));
            numbering.digest_of_row[i] = inserted.first->second;
        }
        numbering.distinct = by_text.size();
    }
    return numbering;
}

struct RankedRow {
    std::string_view modified;
    std::uint32_t path_len;
    std::uint32_t row;
};

// Shorter paths first, then the later modification time.
bool keeps_before(const RankedRow& a, const RankedRow& b)
{
    if (a.path_len != b.path_len) return a.path_len < b.path_len;
    return a.modified > b.modified;
}

// Most groups hold two or three files: an insertion sort keeps them stable without the
// buffer that std::stable_sort allocates.
void stable_sort_group(RankedRow* first, RankedRow* last)
{
    if (last - first > 24) {
        std::stable_sort(first, last, keeps_before);
        return;
    }
    for (RankedRow* item = first + 1; item < last; ++item) {
        const RankedRow moving = *item;
        RankedRow* slot = item;
        for (; slot > first && keeps_before(moving, slot[-1]); --slot) *slot = slot[-1];
        *slot = moving;
    }
}

// Rows is the caller's vector, const or not: the records are copied out of a const one
// and moved out of one the caller hands over.
template <typename Rows>
DuplicateSelection select_from(Rows& rows)
{
    DuplicateSelection selection;
    if (rows.empty()) return selection;

    const Numbering numbering = number_digests(rows);
    selection.total_duplicates = rows.size() - numbering.distinct;
    if (selection.total_duplicates == 0) return selection;

    std::vector<std::uint32_t> group_size(numbering.distinct, 0);
    for (const std::uint32_t number : numbering.digest_of_row) ++group_size[number];

    // Lay the rows of every digest that occurs more than once out side by side, each
    // group in report order, so that the stable sort keeps report order among rows that
    // tie on both keys: the first of them in the report is the one kept.
    std::vector<std::size_t> group_start(numbering.distinct + 1, 0);
    for (std::size_t g = 0; g < numbering.distinct; ++g) {
        group_start[g + 1] = group_start[g] + (group_size[g] > 1 ? group_size[g] : 0);
    }
    std::vector<RankedRow> ranked(group_start.back());
    {
        std::vector<std::size_t> fill(group_start.begin(), group_start.end() - 1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::uint32_t g = numbering.digest_of_row[i];
            if (group_size[g] < 2) continue;
            ranked[fill[g]++] = RankedRow{rows[i].modified,
                                          static_cast<std::uint32_t>(code_point_count(rows[i].path)),
                                          static_cast<std::uint32_t>(i)};
        }
    }

    const auto hand_on = [&rows](std::uint32_t row) -> FileRecord {
        if constexpr (std::is_const_v<Rows>) {
            return rows[row];
        } else {
            return std::move(rows[row]);  // every row is in one group only: never read again
        }
    };

    // Groups are handed on in the order in which their digest first appears in the report.
    std::vector<std::uint32_t> groups_in_order;
    for (std::size_t g = 0; g < numbering.distinct; ++g) {
        if (group_size[g] > 1) groups_in_order.push_back(static_cast<std::uint32_t>(g));
    }
    selection.groups.reserve(groups_in_order.size());
    for (std::size_t n = 0; n < groups_in_order.size(); ++n) {
        // First the records and modification times of a later group, then, once its
        // records are at hand, the texts that copying them will read.
        if (n + look_ahead < groups_in_order.size()) {
            const std::uint32_t later = groups_in_order[n + look_ahead];
            for (std::size_t k = group_start[later]; k < group_start[later + 1]; ++k) {
                prefetch(ranked[k].modified.data());
                prefetch(&rows[ranked[k].row]);
            }
        }
        if (std::is_const_v<Rows> && n + look_ahead / 2 < groups_in_order.size()) {
            const std::uint32_t later = groups_in_order[n + look_ahead / 2];
            for (std::size_t k = group_start[later]; k < group_start[later + 1]; ++k) {
                const FileRecord& record = rows[ranked[k].row];
                prefetch(record.path.data());
                prefetch(record.created.data());
                prefetch(record.hash.data());
            }
        }
        const std::uint32_t g = groups_in_order[n];
        RankedRow* const first = ranked.data() + group_start[g];
        RankedRow* const last = ranked.data() + group_start[g + 1];
        stable_sort_group(first, last);

        DuplicateGroup& group = selection.groups.emplace_back();
        group.keep_row = hand_on(first->row);
        group.hash = group.keep_row.hash;
        group.remove_rows.reserve(static_cast<std::size_t>(last - first - 1));
        for (const RankedRow* item = first + 1; item < last; ++item) group.remove_rows.push_back(hand_on(item->row));
    }
    return selection;
}

}  // namespace

std::size_t code_point_count(const std::string& utf8)
{
    // Every code point has exactly one byte that is not a continuation byte (10xxxxxx).
    std::size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++count;
    }
    return count;
}

DuplicateSelection select_duplicates(const std::vector<FileRecord>& rows)
{
    return select_from(rows);
}

DuplicateSelection select_duplicates(std::vector<FileRecord>&& rows)
{
    DuplicateSelection selection = select_from(rows);
    rows.clear();
    return selection;
}

}  // namespace velkaro
