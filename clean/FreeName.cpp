#include "FreeName.h"

namespace velkaro {

std::string free_destination(const platform::PathRules& rules, const std::string& bak_dir,
                             const std::string& dest_filename,
                             const std::function<bool(const std::string& path)>& taken)
{
    std::string candidate = rules.join(bak_dir, dest_filename);
    if (!taken(candidate)) return candidate;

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

}  // namespace velkaro
