#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::scan {

// Every path of a scan, held once and compactly: a folder's text is kept once for all the
// files the walk finds in it, and the names lie back to back in large blocks, so a million
// paths take little more than their names. A path once added never moves, so the
// references handed out stay valid while more paths are added.
class PathStore {
public:
    // A stored path: its folder part (up to and including the last separator) and its name.
    struct PathRef {
        const std::string* folder = nullptr;
        std::string_view name;

        std::string text() const
        {
            std::string path;
            path.reserve(folder->size() + name.size());
            path += *folder;
            path += name;
            return path;
        }
    };

    // Appends path. Paths of one folder should come one after the other, as a walk gives
    // them, for the folder to be stored only once. Not safe to call from several threads
    // at once, nor while another thread reads by index.
    PathRef add(std::string_view path);

    std::size_t size() const { return entries_.size(); }
    PathRef operator[](std::size_t index) const;
    void reserve(std::size_t count) { entries_.reserve(count); }

private:
    struct Entry {
        const char* name;
        std::uint32_t name_length;
        std::uint32_t folder;
    };
    static constexpr std::size_t block_bytes = std::size_t{1} << 20;

    std::deque<std::string> folders_;  // a deque, so that a folder's text never moves
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_size_ = 0;
    std::size_t used_in_block_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace velkaro::scan
