#include "clean/FreeName.h"

#include <utility>

#include "platform/IncompleteCopy.h"

namespace velkaro::clean {

namespace {

bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

}  // namespace

FreeName::FreeName(const platform::PathRules& rules, TakenTest taken) : rules_(rules), taken_(std::move(taken)) {}

std::string FreeName::destination(const std::string& bak_dir, const std::string& dest_filename)
{
    // A copy still being written has such a name; a backup never does, so that one left
    // behind by a killed run cannot be mistaken for a backup.
    if (!platform::is_incomplete_copy_name(dest_filename)) {
        std::string own = rules_.join(bak_dir, dest_filename);
        if (!taken(own)) return own;
    }

    std::string key = bak_dir;
    key += '\0';
    key += dest_filename;
    unsigned long long& next = next_number_.try_emplace(std::move(key), 1).first->second;

    platform::NameParts parts = platform::PathRules::split_extension(dest_filename);
    // An extension too long to stay beside any number is cut with the rest of the name.
    if (rules_.name_length("_1" + parts.ext) > platform::PathRules::max_name_length) {
        parts.base += parts.ext;
        parts.ext.clear();
    }
    for (;; ++next) {
        std::string candidate = rules_.join(bak_dir, numbered_name(parts, next));
        // Remembered as it is, not one past it: a move into it may still fail, and then
        // the next copy of the name takes it.
        if (!taken(candidate)) return candidate;
    }
}

std::string FreeName::numbered_name(const platform::NameParts& parts, unsigned long long number) const
{
    std::string suffix = "_";
    suffix += std::to_string(number);
    suffix += parts.ext;
    std::string name = parts.base + suffix;
    const std::size_t length = rules_.name_length(name);
    if (length <= platform::PathRules::max_name_length) return name;

    // Whole characters come off the end of the base until the name fits.
    std::size_t excess = length - platform::PathRules::max_name_length;
    std::size_t base_end = parts.base.size();
    while (excess > 0 && base_end > 0) {
        std::size_t begin = base_end - 1;
        while (begin > 0 && is_continuation_byte(parts.base[begin])) --begin;
        const std::size_t units = rules_.name_length(parts.base.substr(begin, base_end - begin));
        excess = units >= excess ? 0 : excess - units;
        base_end = begin;
    }
    return parts.base.substr(0, base_end) + suffix;
}

}  // namespace velkaro::clean
