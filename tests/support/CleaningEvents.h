#pragma once

// A cleaning run's event written out in one call, for the tests that expect one.

#include <cstddef>
#include <string>
#include <utility>

#include "clean/CleaningEvent.h"

namespace velkaro::test {

inline clean::CleaningEvent cleaning_event(clean::CleaningEvent::Kind kind, std::string path = {},
                                           std::string other_path = {}, std::size_t count = 0, std::size_t total = 0,
                                           clean::StayReason reason = clean::StayReason::None, std::string detail = {})
{
    clean::CleaningEvent made;
    made.kind = kind;
    made.path = std::move(path);
    made.other_path = std::move(other_path);
    made.count = count;
    made.total = total;
    made.reason = reason;
    made.detail = std::move(detail);
    return made;
}

}  // namespace velkaro::test
