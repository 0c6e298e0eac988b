#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/PathRules.h"

namespace velkaro::clean {

// Free destinations in backup folders for the duplicates of one run: a file's own name
// where it is not taken, else base_1.ext, base_2.ext, ... always built from the file's own
// base and extension (a_1.txt, a_2.txt, never a_1_1.txt).
//
// The first look for a name counts from 1, so a gap below numbers already in use is
// filled; after that the search goes on from the last number given for that name and
// folder, so that many copies of one name cost one look-up each instead of one
// per number below. The taken test still decides every candidate: a name taken meanwhile
// is passed over, never replaced.
class FreeName {
public:
    using TakenTest = std::function<bool(const std::string& path)>;

    FreeName(const platform::PathRules& rules, TakenTest taken);

    // The first free destination in bak_dir for a file called dest_filename. A numbered
    // name that would be longer than the file system allows has its base cut short, at a
    // character boundary, so that the number and the extension fit.
    std::string destination(const std::string& bak_dir, const std::string& dest_filename);
    // A name taken whatever the disk says: a dry run's move into it, or a move that failed
    // after its journal line named it.
    void count_as_taken(const std::string& path) { taken_by_run_.insert(path); }

private:
    std::string numbered_name(const platform::NameParts& parts, unsigned long long number) const;
    bool taken(const std::string& path) const { return taken_by_run_.count(path) != 0 || taken_(path); }

    platform::PathRules rules_;
    TakenTest taken_;
    std::unordered_set<std::string> taken_by_run_;
    // Per backup folder and name ("folder\0name"): the number the next search starts at.
    std::unordered_map<std::string, unsigned long long> next_number_;
};

}  // namespace velkaro::clean
