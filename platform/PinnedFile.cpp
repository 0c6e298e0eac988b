#include "platform/PinnedFile.h"

namespace velkaro::platform {

Expected<void> PinnedFile::content_unchanged()
{
    if (times_show_writes_ || !content_check_) return {};
    const Expected<void> same = content_check_(*this);
    if (!same && same.error().code == ErrorCode::Changed) return same;
    // A file that cannot be read again is no proof of anything: it does not leave.
    if (!same) return make_error(same.error().message, ErrorCode::Changed);
    return {};
}

Expected<void> PinnedFile::check_unchanged_content()
{
    const Expected<void> unchanged = check_unchanged();
    if (!unchanged) return unchanged;
    return content_unchanged();
}

}  // namespace velkaro::platform
