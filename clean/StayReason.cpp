/*
 * Lists the reasons that are failures; None, or a reason added later without its own case, gives
 * false.
 */
#include "clean/StayReason.h"

namespace velkaro::clean {

bool counts_as_failure(StayReason reason)
{
    switch (reason) {
    case StayReason::NotRestorable:
    case StayReason::KeptNotRestorable:
    case StayReason::Unreadable:
    case StayReason::KeptUnreadable: return true;
    default: return false;
    }
}

}  // namespace velkaro::clean
