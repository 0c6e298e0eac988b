#pragma once

#include <functional>
#include <string>

#include "clean/FreeName.h"
#include "platform/Expected.h"
#include "platform/PathRules.h"

namespace velkaro::clean {

// Moves src into bak_dir under the first free name for its own file name (FreeName). Another program
// may take that name between the look-up and the move; the move then refuses with
// AlreadyExists and the look-up starts again, the new entry now counting as taken. Gives
// the destination used, or the failure of the last attempt.
//
// A caller that does more than move for each name (the cleaning run writes a journal line
// first) asks for the names one at a time instead: next_destination, its own move, and
// again only while the move was refused as AlreadyExists, at most max_attempts times.
class BackupMove {
public:
    using TakenTest = std::function<bool(const std::string& path)>;
    using MoveNoReplace = std::function<Expected<void>(const std::string& src, const std::string& dest)>;

    // Beyond this many refused targets in a row, something keeps racing us: give up on the file.
    static constexpr int max_attempts = 100;

    // The real file system, each backup folder's names measured by its volume's limit.
    // Without try_names (a dry run) no name is tried by making it.
    explicit BackupMove(const platform::PathRules& rules, bool try_names = true);
    BackupMove(const platform::PathRules& rules, TakenTest taken, MoveNoReplace move);

    Expected<std::string> move(const std::string& src, const std::string& bak_dir) const;

    // The first free name in bak_dir for src's own file name.
    std::string next_destination(const std::string& src, const std::string& bak_dir) const;
    // dest counts as taken from now on, whatever the disk says.
    void count_as_taken(const std::string& dest) { free_name_.count_as_taken(dest); }

private:
    platform::PathRules rules_;
    // Only remembers where the last search for a name ended: the disk decides every name.
    mutable FreeName free_name_;
    MoveNoReplace move_;
};

}  // namespace velkaro::clean
