/*
 * Builds and recognises names made of a fixed lead, a process id, an optional attempt number and a
 * fixed tail; the two functions must change together.
 */
#include "platform/IncompleteCopy.h"

namespace velkaro::platform {

namespace {

const std::string lead = "velkaro-incomplete-copy-";
const std::string tail = ".part";

}  // namespace

std::string incomplete_copy_name(unsigned long process_id, int attempt)
{
    std::string name = lead + std::to_string(process_id);
    if (attempt > 0) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name + tail;
}

bool is_incomplete_copy_name(const std::string& name)
{
    // The length test guarantees at least one character between lead and tail, and keeps the two
    // comparisons from overlapping.
    if (name.size() <= lead.size() + tail.size() || name.compare(0, lead.size(), lead) != 0
        || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    // One or two runs of digits, joined by a single hyphen.
    bool digit_before = false;
    // Process 412 gives "412" here, or "412-3" on attempt 3; "-3", "412-" and "4-1-2" are refused.
    int hyphens = 0;
    for (std::size_t i = lead.size(); i < name.size() - tail.size(); ++i) {
        const char c = name[i];
        if (c >= '0' && c <= '9') {
            digit_before = true;
        } else if (c == '-' && digit_before && hyphens == 0) {
            digit_before = false;
            ++hyphens;
        } else {
            return false;
        }
    }
    return digit_before;
}

}  // namespace velkaro::platform
