#include "clean/PlanExecution.h"

#include <utility>

#include "clean/AbsolutePath.h"
#include "clean/BackupFolder.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"
#include "scan/Sha1Digest.h"

namespace velkaro::clean {

PlanExecution::PlanExecution(CleaningRun::EventSink events, MoveJournal* journal, std::size_t total_duplicates,
                             Settings settings)
    : events_(std::move(events)), journal_(journal), settings_(std::move(settings)), total_(total_duplicates),
      rules_(platform::PathRules::native()), backup_names_(rules_, !settings_.dry_run)
{
}

void PlanExecution::execute(const CleaningPlan& plan, std::size_t group)
{
    if (stopped()) return;
    const std::size_t kept_index = plan.kept_file(group);
    const std::string kept =
        kept_index != CleaningPlan::npos ? std::string(plan.path(group, kept_index)) : std::string();
    // Every group the run reaches gets its backup folder before its first file, as it always
    // has, whether or not its files then move; only where the kept path names no file for
    // certain is there no folder to give, and every copy stays with its line.
    const bool reaches_files = plan.duplicates(group) > 0 && !kept.empty() && check_absolute_path(rules_, kept);
    const std::string bak_dir = reaches_files ? plan.backup_folder(group) : std::string();
    if (!bak_dir.empty()) {
        if (!ensure_backup_folder(bak_dir)) {
            count_handled(plan.duplicates(group));
            return;
        }
        confirmation_.start_group(kept);
    }
    for (std::size_t file = 0; file < plan.file_count(group); ++file) {
        const FileFate fate = plan.fate(group, file);
        if (!CleaningPlan::reached_by_run(fate)) continue;
        // Asked between two duplicates only: a move under way always ends with its file
        // in one place and its journal line written.
        if (settings_.stop_requested && settings_.stop_requested()) {
            summary_.interrupted = true;
            return;
        }
        if (fate == FileFate::Moves) {
            move(std::string(plan.path(group, file)), kept, bak_dir);
            if (summary_.stopped) return;
        } else {
            stay(plan.stay_notice(group, file), plan.path(group, file), kept);
        }
        count_handled(1);
    }
}

void PlanExecution::count_handled(std::size_t duplicates)
{
    handled_ += duplicates;
    if (settings_.progress) settings_.progress(handled_, total_);
}

void PlanExecution::stay(const StayNotice& notice, std::string_view src, std::string_view kept)
{
    event_.kind = CleaningEvent::Kind::FileStays;
    event_.path.assign(src);
    event_.other_path.assign(kept);
    event_.count = 0;
    event_.total = 0;
    event_.reason = notice.reason;
    event_.detail = notice.detail;
    events_(event_);
    if (counts_as_failure(notice.reason)) {
        ++summary_.failed;
    } else {
        ++summary_.skipped;
    }
}

void PlanExecution::tell_failure(CleaningEvent::Kind kind, const std::string& path, const std::string& detail)
{
    CleaningEvent event;
    event.kind = kind;
    event.path = path;
    event.detail = detail;
    events_(event);
}

bool PlanExecution::ensure_backup_folder(const std::string& bak_dir)
{
    // A folder that was there before the run is used silently and asked for again in
    // later groups; something other than a folder in the way makes the creation fail.
    if (bak_dirs_created_.count(bak_dir) != 0 || platform::is_folder(bak_dir)) return true;
    // Private to whoever runs the clean: it gathers files from folders others may not read.
    const Expected<void> made = settings_.dry_run ? Expected<void>() : platform::create_private_folder(bak_dir);
    if (!made) {
        tell_failure(CleaningEvent::Kind::BackupFolderNotMade, bak_dir, made.error().message);
        ++summary_.failed;
        return false;
    }
    bak_dirs_created_.insert(bak_dir);
    CleaningEvent made_event;
    made_event.kind = CleaningEvent::Kind::BackupFolderMade;
    made_event.path = bak_dir;
    events_(made_event);
    return true;
}

void PlanExecution::move(const std::string& src, const std::string& kept, const std::string& bak_dir)
{
    // Confirm: opened through its folder and never through a link, so that the file read
    // here is the file that moves; anything that changed since the plan stays.
    if (const Expected<void> opened = leaving_.open(src); !opened) {
        if (opened.error().code == ErrorCode::IsLink) {
            const Expected<platform::FileStatus> target = platform::file_status(src);
            const bool same = target && confirmation_.is_kept_file(target->identity);
            stay({same ? StayReason::SameFileAsKept : StayReason::SymbolicLink, {}}, src, kept);
        } else if (opened.error().code == ErrorCode::Busy) {
            stay({StayReason::InUse, {}}, src, kept);
        } else {
            stay({StayReason::Unreadable, opened.error().message}, src, kept);
        }
        return;
    }
    if (const StayNotice notice = unconfirmed(src, kept); notice.reason != StayReason::None) {
        (void)leaving_.close();
        stay(notice, src, kept);
        return;
    }
    if (copy_would_leave_other_names(leaving_.status(), bak_dir)) {
        (void)leaving_.close();
        stay({StayReason::OtherNamesStay, {}}, src, kept);
        return;
    }
    // Where the folder takes another entry's name for this one's, restore could not give
    // the name back once the file has left it.
    if (const std::string twin = platform::name_twin(src); !twin.empty()) {
        (void)leaving_.close();
        stay({StayReason::NotRestorable, "与同一文件夹中的 '" + platform::shown_path(twin) + "' 仅字母大小写不同"}, src,
             kept);
        return;
    }
    if (!leaving_.times_show_writes() && !leaving_copy_.sha1.empty()) {
        // The volume's times cannot show a write between the comparison and the move: the
        // move reads the file again and takes itself back where the content is not the same.
        leaving_.check_content_with([this](platform::InputFile& file) { return still_as_compared(file); });
    }
    if (settings_.before_move) settings_.before_move(src);

    // Journal line, then move, under the first free name; again under the next one only
    // where another program took the name in between.
    std::string dest;
    Expected<void> moved = make_error("no attempt");
    for (int attempt = 0; attempt < BackupMove::max_attempts; ++attempt) {
        dest = backup_names_.next_destination(src, bak_dir);
        if (settings_.dry_run) {
            backup_names_.count_as_taken(dest);
            moved = {};
            break;
        }
        // Written before the move: if it cannot be, the file stays where it is.
        if (const Expected<void> recorded = journal_->record(src, dest, leaving_copy_); !recorded) {
            (void)leaving_.close();
            tell_failure(CleaningEvent::Kind::JournalNotWritable, journal_->path(), recorded.error().message);
            summary_.stopped = true;
            return;
        }
        moved = leaving_.move_to(dest);
        // The journal names this file at dest now, whether or not it got there: no later copy
        // of the run may be given the same name, or a restore would take one for the other.
        if (!moved) backup_names_.count_as_taken(dest);
        if (moved || moved.error().code != ErrorCode::AlreadyExists) break;
    }
    (void)leaving_.close();
    if (!moved) {
        if (moved.error().code == ErrorCode::Changed) {
            // Written to since the scan too, maybe where its times cannot show it: whatever a
            // cache holds of it is forgotten.
            contents_differ_.push_back(src);
            stay({StayReason::ChangedSinceCompared, {}}, src, kept);
        } else {
            stay({StayReason::Unreadable, moved.error().message}, src, kept);
        }
        return;
    }
    ++summary_.moved;
    event_.kind = CleaningEvent::Kind::FileMoved;
    event_.path = src;
    event_.other_path = dest;
    event_.count = summary_.moved;
    event_.total = total_;
    event_.reason = StayReason::None;
    event_.detail.clear();
    events_(event_);
}

Expected<void> PlanExecution::still_as_compared(platform::InputFile& file)
{
    if (const Expected<void> rewound = file.rewind(); !rewound) return rewound;
    scan::Sha1Digest digest;
    if (const Expected<void> started = digest.reset(); !started) return started;
    reread_block_.resize(1 << 20);
    std::uint64_t size = 0;
    for (;;) {
        const Expected<std::size_t> got = file.read(reread_block_.data(), reread_block_.size());
        if (!got) return got.error();
        if (*got == 0) break;
        size += *got;
        if (const Expected<void> fed = digest.update(reread_block_.data(), *got); !fed) return fed;
    }
    const Expected<std::string> sha1 = digest.finish();
    if (!sha1) return sha1.error();
    if (size != leaving_copy_.size || *sha1 != leaving_copy_.sha1) {
        return make_error("the file was written to since it was compared", ErrorCode::Changed);
    }
    return {};
}

StayNotice PlanExecution::unconfirmed(const std::string& src, const std::string& kept)
{
    if (!settings_.confirm_contents) {
        leaving_copy_ = ConfirmedCopy{};
        leaving_copy_.size = leaving_.status().size;
        leaving_copy_.modified = leaving_.status().modified;
        leaving_copy_.modified_nanoseconds = leaving_.status().modified_nanoseconds;
        return {};
    }
    Confirmation confirmation = confirmation_.confirm(leaving_);
    switch (confirmation.verdict) {
    case ConfirmationVerdict::Identical:
        // Emptied since the scan, like its kept file: empty files stay where they are.
        if (confirmation.copy.size == 0) return {StayReason::Emptied, {}};
        leaving_copy_ = std::move(confirmation.copy);
        return {};
    // A hard link to the kept file, or the target of a kept link: moving it frees nothing,
    // and moving a link's target would leave the kept path dangling.
    case ConfirmationVerdict::SameFile: return {StayReason::SameFileAsKept, {}};
    case ConfirmationVerdict::DuplicateUnreadable: return {StayReason::Unreadable, std::move(confirmation.reason)};
    case ConfirmationVerdict::KeptUnreadable: return {StayReason::KeptUnreadable, std::move(confirmation.reason)};
    case ConfirmationVerdict::ContentDiffers:
        contents_differ_.push_back(src);
        contents_differ_.push_back(kept);
        return {StayReason::ContentDiffers, {}};
    }
    return {};
}

}  // namespace velkaro::clean
