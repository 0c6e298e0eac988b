#include "clean/FreeName.h"

#include <algorithm>
#include <utility>

#include "platform/IncompleteCopy.h"

namespace velkaro::clean {

namespace {

// What a Linux folder takes, whatever the volume that serves it says.
constexpr std::size_t host_name_bytes = 255;

bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

}  // namespace

FreeName::FreeName(const platform::PathRules& rules, TakenTest taken, LimitOf limit_of, NameTrial trial)
    : rules_(rules), taken_(std::move(taken)), limit_of_(std::move(limit_of)), trial_(std::move(trial))
{
}

FreeName::Folder& FreeName::folder(const std::string& bak_dir)
{
    const auto found = folders_.find(bak_dir);
    if (found != folders_.end()) return found->second;
    Folder folder;
    if (limit_of_) {
        folder.limit = limit_of_(bak_dir);
    } else if (rules_.flavour() == platform::PathRules::Flavour::Windows) {
        folder.limit = platform::NameLimit{platform::NameLimit::Unit::Utf16Units, 255};
    }
    return folders_.emplace(bak_dir, folder).first->second;
}

FreeName::Trial FreeName::try_name(Folder& folder, const std::string& name, const std::string& path)
{
    if (!trial_ || folder.limit.unit == platform::NameLimit::Unit::Bytes || folder.long_names_made
        || name.size() <= host_name_bytes) {
        return Trial::NotTried;
    }
    switch (trial_(path)) {
    case platform::NameTrial::Made: folder.long_names_made = true; return Trial::Made;
    case platform::NameTrial::Refused:
        folder.limit =
            platform::NameLimit{platform::NameLimit::Unit::Bytes, std::min(folder.limit.longest, host_name_bytes)};
        return Trial::Refused;
    case platform::NameTrial::Failed: break;  // taken, or refused for a reason the move tells
    }
    return Trial::NotTried;
}

std::string FreeName::destination(const std::string& bak_dir, const std::string& dest_filename)
{
    Folder& place = folder(bak_dir);
    // A copy still being written has such a name; a backup never does, so that one left
    // behind by a killed run cannot be mistaken for a backup.
    if (!platform::is_incomplete_copy_name(dest_filename) && place.limit.fits(dest_filename)) {
        std::string own = rules_.join(bak_dir, dest_filename);
        if (taken_by_run_.count(own) == 0) {
            const Trial trial = try_name(place, dest_filename, own);
            if (trial == Trial::Made || (trial == Trial::NotTried && !taken_(own))) return own;
        }
    }

    std::string key = bak_dir;
    key += '\0';
    key += dest_filename;
    unsigned long long& next = next_number_.try_emplace(std::move(key), 1).first->second;

    const platform::NameParts parts = platform::PathRules::split_extension(dest_filename);
    for (;;) {
        const std::string name = numbered_name(parts, next, place.limit);
        std::string candidate = rules_.join(bak_dir, name);
        // One that cannot fit even cut short is left to the move to refuse.
        if (!place.limit.fits(name)) return candidate;
        // Remembered as it is, not one past it: a move into it may still fail, and then
        // the next copy of the name takes it. A name the volume refused is built again,
        // shorter, under the same number. Tried before it is looked up: a look-up of a name
        // too long for the folder may find another one that it was shortened to.
        const Trial trial = taken_by_run_.count(candidate) != 0 ? Trial::NotTried : try_name(place, name, candidate);
        if (trial == Trial::Refused) continue;
        if (trial == Trial::Made || !taken(candidate)) return candidate;
        ++next;
    }
}

std::string FreeName::numbered_name(const platform::NameParts& whole, unsigned long long number,
                                    const platform::NameLimit& limit) const
{
    platform::NameParts parts = whole;
    // An extension too long to stay beside any number is cut with the rest of the name.
    if (limit.length_of("_1" + parts.ext) > limit.longest) {
        parts.base += parts.ext;
        parts.ext.clear();
    }
    std::string suffix = "_";
    suffix += std::to_string(number);
    suffix += parts.ext;
    std::string name = parts.base + suffix;
    const std::size_t length = limit.length_of(name);
    if (length <= limit.longest) return name;

    // Whole characters come off the end of the base until the name fits.
    std::size_t excess = length - limit.longest;
    std::size_t base_end = parts.base.size();
    while (excess > 0 && base_end > 0) {
        std::size_t begin = base_end - 1;
        while (begin > 0 && is_continuation_byte(parts.base[begin])) --begin;
        const std::size_t units = limit.length_of(parts.base.substr(begin, base_end - begin));
        excess = units >= excess ? 0 : excess - units;
        base_end = begin;
    }
    return parts.base.substr(0, base_end) + suffix;
}

}  // namespace velkaro::clean
