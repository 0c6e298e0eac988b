#pragma once

#include <cstddef>
#include <string>

#include "platform/Expected.h"

namespace velkaro::clean {

// How many files of a cleaning run's journal a restore could still move back: those whose
// backup still stands there as a plain file while nothing stands at their original path.
// The restore checks more (the backup's size and digest, the folders on the way) and
// refuses what fails; this count only decides whether the window offers an undo at all and
// what its question names, so it reads no file's content.
class RestorableFiles {
public:
    // An error when the journal cannot be read.
    static Expected<std::size_t> count(const std::string& journal_path);
};

}  // namespace velkaro::clean
