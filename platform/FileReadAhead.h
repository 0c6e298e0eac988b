#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkaro::platform {

// Asks for the first up_to bytes of the regular file at path to be read into the system's
// cache, so that whoever reads it next finds them there; on a disk or a share, opening and
// reading one small file after another is mostly waiting. Best effort: it opens the file
// only to read it, through no link, never reads a cloud placeholder (that would download
// it), and closes it before returning. scratch is where a system without a way to ask for
// the read reads into (Windows); it must hold scratch_size bytes.
// Gives whether the file's first bytes were in the cache already (false where that cannot
// be told): then reading ahead gains nothing.
bool read_ahead(const std::string& path, std::uint64_t up_to, char* scratch, std::size_t scratch_size);

// The same, but read here and now, one block after another into scratch, for a reader that
// goes through the files of a disk in the order they lie in and must not have the system
// send the disk elsewhere meanwhile. Gives the bytes read, and whether that was the whole
// file (not where it could not be opened or read).
struct CacheFill {
    std::uint64_t bytes = 0;
    bool whole = false;
};
CacheFill read_into_cache(const std::string& path, std::uint64_t up_to, char* scratch, std::size_t scratch_size);

}  // namespace velkaro::platform
