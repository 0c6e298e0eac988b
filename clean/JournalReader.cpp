/*
 * Splits a journal into lines while reading it in fixed blocks. One line object is carried from
 * block to block, so a line crossing a block edge is whole before the sink sees it.
 */
#include "clean/JournalReader.h"

#include <cstring>

namespace velkaro::clean {

namespace {
constexpr std::size_t read_block_size = 64 * 1024;
}

Expected<void> JournalReader::open(const std::string& journal_path)
{
    return journal_.open(journal_path);
}

Expected<void> JournalReader::read_lines(const LineSink& sink)
{
    Line line;
    const auto end_line = [&](bool ended) {
        ++line.number;
        line.ended = ended;
        sink(line);
        // The sink was given this reused object, so it must copy any text it keeps.
        line.text.clear();
        line.overlong = false;
    };
    std::string block(read_block_size, '\0');
    for (;;) {
        const Expected<std::size_t> got = journal_.read(block.data(), block.size());
        if (!got) return got.error();
        if (*got == 0) break;
        // Every byte is looked at once, however long its line.
        std::size_t begin = 0;
        while (begin < *got) {
            const char* start = block.data() + begin;
            const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', *got - begin));
            const std::size_t length = line_end != nullptr ? static_cast<std::size_t>(line_end - start) : *got - begin;
            // Checked before appending: with 65530 bytes held, 6 more still fit, while 7 make the
            // line overlong.
            if (!line.overlong && line.text.size() + length > max_line_size) {
                line.overlong = true;
                line.text.clear();
            }
            if (!line.overlong) line.text.append(start, length);
            if (line_end == nullptr) break;
            end_line(true);
            begin += length + 1;
        }
    }
    // A journal that ends with a line end leaves nothing here, so no extra blank line is passed.
    if (line.overlong || !line.text.empty()) end_line(false);
    return {};
}

}  // namespace velkaro::clean
