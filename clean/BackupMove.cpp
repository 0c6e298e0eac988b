/*
 * Pairs a search for a free name with a move that refuses an existing target, and repeats both
 * while that refusal is the reason for failure.
 */
#include "clean/BackupMove.h"

#include <utility>

#include "platform/FileSystem.h"

namespace velkaro::clean {

BackupMove::BackupMove(const platform::PathRules& rules, bool try_names)
    : rules_(rules), free_name_(rules, platform::entry_exists, platform::name_limit,
                                try_names ? FreeName::NameTrial(platform::try_new_name) : FreeName::NameTrial()),
      move_(platform::move_file_no_replace)
{
}

BackupMove::BackupMove(const platform::PathRules& rules, TakenTest taken, MoveNoReplace move)
    : rules_(rules), free_name_(rules, std::move(taken)), move_(std::move(move))
{
}

Expected<std::string> BackupMove::move(const std::string& src, const std::string& bak_dir) const
{
    // Returned once every attempt was refused, by which time the loop has filled it.
    Error last_refusal;
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        std::string final_dest = next_destination(src, bak_dir);
        Expected<void> moved = move_(src, final_dest);
        if (moved) return final_dest;
        // A new name helps against a taken target alone; any other failure goes back at once.
        if (moved.error().code != ErrorCode::AlreadyExists) return moved.error();
        last_refusal = moved.error();
    }
    return last_refusal;
}

std::string BackupMove::next_destination(const std::string& src, const std::string& bak_dir) const
{
    return free_name_.destination(bak_dir, rules_.base_name(src));
}

}  // namespace velkaro::clean
