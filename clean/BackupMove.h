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
class BackupMove {
public:
    using TakenTest = std::function<bool(const std::string& path)>;
    using MoveNoReplace = std::function<Expected<void>(const std::string& src, const std::string& dest)>;

    // Beyond this many refused targets in a row, something keeps racing us: give up on the file.
    static constexpr int max_attempts = 100;

    // The real file system.
    explicit BackupMove(const platform::PathRules& rules);
    BackupMove(const platform::PathRules& rules, TakenTest taken, MoveNoReplace move);

    Expected<std::string> move(const std::string& src, const std::string& bak_dir) const;

private:
    platform::PathRules rules_;
    // Only remembers where the last search for a name ended: the disk decides every name.
    mutable FreeName free_name_;
    MoveNoReplace move_;
};

}  // namespace velkaro::clean
