#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/FileSystem.h"
#include "platform/NameLimit.h"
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
//
// A name must fit the limit of the backup folder's volume, as that volume counts: a
// numbered name that would not has its base cut short, at a character boundary, so that
// the number and the extension fit. Where the volume counts UTF-16 units, a name longer
// than 255 bytes is first tried (NameTrial): a Linux folder served as a drive counts bytes
// all the same, and once it refuses such a name, the folder's names are counted in bytes.
class FreeName {
public:
    using TakenTest = std::function<bool(const std::string& path)>;
    // The name limit of a backup folder's volume; asked once per folder.
    using LimitOf = std::function<platform::NameLimit(const std::string& folder)>;
    using NameTrial = std::function<platform::NameTrial(const std::string& path)>;

    // Without limit_of, every folder has the usual limit of the rules' platform; without
    // trial (a dry run, which makes nothing), names are taken at the volume's word.
    FreeName(const platform::PathRules& rules, TakenTest taken, LimitOf limit_of = {}, NameTrial trial = {});

    // The first free destination in bak_dir for a file called dest_filename.
    std::string destination(const std::string& bak_dir, const std::string& dest_filename);
    // A name taken whatever the disk says: a dry run's move into it, or a move that failed
    // after its journal line named it.
    void count_as_taken(const std::string& path) { taken_by_run_.insert(path); }

private:
    struct Folder {
        platform::NameLimit limit;
        bool long_names_made = false;  // a name of more than 255 bytes was made there
    };

    Folder& folder(const std::string& bak_dir);
    // Where the folder's volume may count otherwise than it says, a name that fits its
    // limit is tried; Refused has made the folder count bytes.
    enum class Trial { NotTried, Made, Refused };
    Trial try_name(Folder& folder, const std::string& name, const std::string& path);
    std::string numbered_name(const platform::NameParts& parts, unsigned long long number,
                              const platform::NameLimit& limit) const;
    bool taken(const std::string& path) const { return taken_by_run_.count(path) != 0 || taken_(path); }

    platform::PathRules rules_;
    TakenTest taken_;
    LimitOf limit_of_;
    NameTrial trial_;
    std::unordered_set<std::string> taken_by_run_;
    std::unordered_map<std::string, Folder> folders_;
    // Per backup folder and name ("folder\0name"): the number the next search starts at.
    std::unordered_map<std::string, unsigned long long> next_number_;
};

}  // namespace velkaro::clean
