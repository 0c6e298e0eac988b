#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkaro::clean {

// Why a file the run reaches stays where it is, whether the plan saw it coming or the
// check just before the move found it.
enum class StayReason : std::uint8_t {
    None,
    Emptied,               // empty now, like its kept file
    SymbolicLink,          // a link: moved into a backup folder it would not restore as it was
    SameFileAsKept,        // another name of the kept file, or the target of a kept link
    OtherNamesStay,        // hard links elsewhere; a move to another volume would copy it
    ContentDiffers,        // not the kept file's content (any more)
    ChangedSinceCompared,  // written to or replaced between the comparison and the move
    NotRestorable,         // a path restore would refuse (detail: why)
    KeptNotRestorable,     // the kept path is one restore would refuse (detail: why)
    Unreadable,            // could not be opened or read (detail: the system's text)
    KeptUnreadable,        // the kept file could not be opened or read (detail: the system's text)
};

struct StayNotice {
    std::string line;      // one line of the run's log, ending in a newline
    bool failure = false;  // counted as failed (a fault to mend) rather than skipped
};

// The run's words for a file that stays: one place, so that a stay foreseen by the plan and
// one found at the move read alike.
StayNotice stay_notice(StayReason reason, std::string_view path, std::string_view kept_path, std::string_view detail);

}  // namespace velkaro::clean
