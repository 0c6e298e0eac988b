/*
 * Reads files ahead of a cleaning run on several threads that share one cursor, next_group_. Each
 * thread claims a group under the mutex, then reads its files without the lock. Calls to reached()
 * move the window in which groups may be claimed, and the shared streak of cached files sets how
 * far a claim advances the cursor.
 */
#include "clean/ConfirmationReadAhead.h"

#include <string>

#include "platform/FileReadAhead.h"

namespace velkaro::clean {

ConfirmationReadAhead::ConfirmationReadAhead(const CleaningPlan& plan, std::size_t threads) : plan_(plan)
{
    readers_.reserve(threads);
    // The threads start at once; readers_ is declared last, so the members they use are already
    // constructed.
    for (std::size_t i = 0; i < threads; ++i) readers_.emplace_back([this] { read_groups(); });
}

ConfirmationReadAhead::~ConfirmationReadAhead()
{
    {
        // Although the flag is atomic, setting it under the mutex keeps a reader from missing the
        // wake-up between its check and its sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    may_go_on_.notify_all();
    for (std::thread& reader : readers_) reader.join();
}

void ConfirmationReadAhead::reached(std::size_t group)
{
    bool half_empty = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        run_group_ = group;
        // Groups the run has passed are not worth reading any more.
        if (next_group_ < group) next_group_ = group;
        // The readers wait until half the window is free again, not for every group: waking
        // them all for each one would cost more than a warm run's whole comparison.
        half_empty = next_group_ <= group + groups_ahead / 2;
    }
    if (half_empty) may_go_on_.notify_all();
}

void ConfirmationReadAhead::read_groups()
{
    std::vector<char> scratch(64 * 1024);
    const std::size_t group_count = plan_.group_count();
    for (;;) {
        std::size_t group = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            may_go_on_.wait(lock, [&] {
                return stopping_ || next_group_ >= group_count || next_group_ < run_group_ + groups_ahead;
            });
            if (stopping_ || next_group_ >= group_count) return;
            group = next_group_;
            // After a long cached streak, claiming group 40 moves the cursor to 72, so 41 to 71 go
            // unread.
            next_group_ += cached_streak_ >= cached_streak_limit ? probe_stride : 1;
        }
        read_group(group, scratch);
    }
}

void ConfirmationReadAhead::read_group(std::size_t group, std::vector<char>& scratch)
{
    const std::size_t kept = plan_.kept_file(group);
    if (kept == CleaningPlan::npos || plan_.duplicates(group) == 0) return;
    read_file(group, kept, scratch);
    for (std::size_t file = 0; file < plan_.file_count(group); ++file) {
        if (stopping_ || run_group_ > group) return;
        if (plan_.fate(group, file) == FileFate::Moves) read_file(group, file, scratch);
    }
}

void ConfirmationReadAhead::read_file(std::size_t group, std::size_t file, std::vector<char>& scratch)
{
    if (platform::read_ahead(std::string(plan_.path(group, file)), bytes_per_file, scratch.data(), scratch.size())) {
        ++cached_streak_;
    } else {
        // One such file brings all readers back to claiming every group.
        cached_streak_ = 0;
    }
}

}  // namespace velkaro::clean
