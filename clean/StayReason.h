#pragma once

#include <cstdint>
#include <string>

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
    InUse,                 // held open for writing by another program (Windows): being saved
    NotRestorable,         // a path restore would refuse (detail: why)
    KeptNotRestorable,     // the kept path is one restore would refuse (detail: why)
    Unreadable,            // could not be opened or read (detail: the system's text)
    KeptUnreadable,        // the kept file could not be opened or read (detail: the system's text)
};

// A stay, for the file the run has in hand: nothing stays where reason is None.
struct StayNotice {
    StayReason reason = StayReason::None;
    std::string detail;  // the system's text or the path's fault, for the reasons that have one
};

// A fault the user has to mend (a path restore would refuse, a file that cannot be read)
// counts as failed; a copy that is rightly left alone counts as skipped.
bool counts_as_failure(StayReason reason);

}  // namespace velkaro::clean
