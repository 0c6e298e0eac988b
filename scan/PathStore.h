#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::scan {

// Every path of a scan, held once, back to back in large blocks: a million paths take
// little more than their own bytes. A path, once added, never moves, so the views handed
// out stay valid while more paths are added; each is followed by a NUL, so its data() is
// also a C string.
class PathStore {
public:
    // Appends path and gives the stored copy. Not safe to call from several threads at once.
    std::string_view add(std::string_view path);

    std::size_t size() const { return paths_.size(); }
    std::string_view operator[](std::size_t index) const { return paths_[index]; }
    void reserve(std::size_t count) { paths_.reserve(count); }

private:
    static constexpr std::size_t block_bytes = std::size_t{1} << 20;

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_in_block_ = 0;
    std::size_t block_size_ = 0;
    std::vector<std::string_view> paths_;
};

}  // namespace velkaro::scan
