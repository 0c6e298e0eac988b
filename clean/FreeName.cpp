#include "clean/FreeName.h"

#include "platform/IncompleteCopy.h"

namespace velkaro::clean {

std::string free_destination(const platform::PathRules& rules, const std::string& bak_dir,
                             const std::string& dest_filename,
                             const std::function<bool(const std::string& path)>& taken)
{
    std::string candidate = rules.join(bak_dir, dest_filename);
    // A copy still being written has such a name; a backup never does, so that one left
    // behind by a killed run cannot be mistaken for a backup.
    if (!platform::is_incomplete_copy_name(dest_filename) && !taken(candidate)) return candidate;

    // Numbers always go onto the duplicate's own base name (a_1.txt, a_2.txt, never
    // a_1_1.txt), starting at 1 every time, so a gap left below used numbers is filled.
    const platform::NameParts parts = platform::PathRules::split_extension(dest_filename);
    std::string stem = rules.join(bak_dir, parts.base);
    stem += '_';
    for (unsigned long long counter = 1;; ++counter) {
        candidate = stem;
        candidate += std::to_string(counter);
        candidate += parts.ext;
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace velkaro::clean
