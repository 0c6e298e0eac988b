#include "clean/JournalRestore.h"

#include <utility>
#include <vector>

#include "clean/AbsolutePath.h"
#include "clean/JournalEntry.h"
#include "clean/JournalReader.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/NoFollowFolder.h"
#include "platform/PathRules.h"
#include "platform/TimedFile.h"
#include "platform/Utf8.h"

namespace velkaro::clean {

namespace {

// The path of the folder a walk stopped at: path's root and its names up to index depth.
std::string folder_on_the_way(const platform::PathRules& rules, const AbsolutePath& path, std::size_t depth)
{
    std::string folder = path.root;
    for (std::size_t i = 0; i <= depth && i < path.names.size(); ++i) folder = rules.join(folder, path.names[i]);
    return folder;
}

// Whether the open file has the size and digest the journal recorded.
bool has_recorded_content(platform::InputFile& file, const JournalEntry& entry, scan::FileDigester& digester)
{
    if (file.status().size != entry.size) return false;
    const Expected<scan::FileDigest> digest = digester.digest(file);
    return digest && digest->size == entry.size && digest->sha1_hex() == entry.sha1;
}

bool has_recorded_content(const std::string& path, const JournalEntry& entry, scan::FileDigester& digester)
{
    platform::InputFile file;
    return file.open(path) && has_recorded_content(file, entry, digester);
}

// Whether a backup's modification time is the recorded one cut to a coarser step, as a
// backup folder on FAT (2 s), exFAT (10 ms or 1 s) or another file system with coarser
// times keeps it: then the recorded time is the file's own, which its backup could not hold.
bool lost_only_fraction(const platform::FileStatus& backup, const JournalEntry& entry)
{
    if (backup.modified == entry.mtime && backup.modified_nanoseconds == entry.mtime_nsec) return false;
    constexpr std::int32_t steps_below_a_second[] = {100, 1000, 1000000, 10000000, 1000000000};
    for (const std::int32_t step : steps_below_a_second) {
        if (backup.modified == entry.mtime
            && backup.modified_nanoseconds == entry.mtime_nsec - entry.mtime_nsec % step) {
            return true;
        }
    }
    const std::int64_t even_second = entry.mtime - ((entry.mtime % 2) + 2) % 2;
    return backup.modified == even_second && backup.modified_nanoseconds == 0;
}

}  // namespace

JournalRestore::JournalRestore(std::string journal_path, EventSink events, BackupFolderFor backup_folder)
    : journal_path_(std::move(journal_path)), events_(std::move(events)), backup_folder_(std::move(backup_folder))
{
}

Expected<JournalRestore::Summary> JournalRestore::run()
{
    JournalReader journal;
    const Expected<void> opened = journal.open(journal_path_);
    if (!opened) return make_error("无法读取 " + platform::shown_path(journal_path_) + ": " + opened.error().message);

    events_(RestoreEvent::started(journal_path_));

    Summary summary;
    std::size_t lines_left = 0;
    const Expected<void> read = journal.read_lines([&](const JournalReader::Line& line) {
        // Asked between two lines only: a file under way always ends in one place.
        if (!summary.interrupted && stop_requested_ && stop_requested_()) summary.interrupted = true;
        if (summary.interrupted) {
            if (line.overlong || line.text.find_first_not_of(" \t\r") != std::string::npos) ++lines_left;
            return;
        }
        if (line.overlong) {
            tell_refused(RestoreEvent::line_too_long(line.number), summary);
        } else if (!line.ended && line.text.find_first_not_of(" \t\r") != std::string::npos
                   && JournalEntry::is_cut_short(line.text)) {
            // The run stopped part way through writing it (its drive full, its power gone):
            // its move was never started, since a move waits for its whole line.
            events_(RestoreEvent::torn_last_line(line.number));
        } else {
            restore_line(line.text, line.number, summary);
        }
    });
    if (!read) tell_refused(RestoreEvent::read_interrupted(journal_path_, read.error().message), summary);

    if (summary.interrupted) events_(RestoreEvent::stopped(lines_left));
    events_(RestoreEvent::finished(summary.restored, summary.refused));
    return summary;
}

void JournalRestore::restore_line(const std::string& line, std::size_t line_number, Summary& summary)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;

    const Expected<JournalEntry> entry = JournalEntry::parse(line);
    if (!entry) return tell_refused(RestoreEvent::line_unrecognised(line_number, entry.error().message), summary);
    const std::string& from = entry->from;
    const std::string& to = entry->to;
    using Reason = RestoreEvent::Reason;
    // A line that would lead anywhere but a backup's way back: refused before anything is made.
    const auto refuse_line = [&](Reason reason, std::string detail = {}, std::string folder = {}) {
        tell_refused(RestoreEvent::line_refused(line_number, from, to, reason, std::move(detail), std::move(folder)),
                     summary);
    };
    // A sound line whose file cannot go back now.
    const auto refuse = [&](Reason reason, std::string detail = {}, std::string folder = {}) {
        tell_refused(RestoreEvent::not_restored(line_number, from, to, reason, std::move(detail), std::move(folder)),
                     summary);
    };

    // The whole line is checked before anything is made or moved.
    const platform::PathRules rules = platform::PathRules::native();
    const Expected<AbsolutePath> original = split_absolute_path(rules, from);
    if (!original) return refuse_line(Reason::OriginalNotPlain, original.error().message);
    const Expected<AbsolutePath> backup_path = split_absolute_path(rules, to);
    if (!backup_path) return refuse_line(Reason::BackupNotPlain, backup_path.error().message);
    const Expected<AbsolutePath> backup_folder = split_absolute_path(rules, backup_folder_(to));
    if (!backup_folder || !lies_directly_in(rules, *backup_path, *backup_folder)) {
        return refuse_line(Reason::BackupOutsideBakFolder);
    }
    const std::vector<std::string> parent_names(original->names.begin(), original->names.end() - 1);
    const std::string& name = original->names.back();
    const auto refuse_link = [&](std::size_t depth) {
        refuse_line(Reason::LinkOnTheWay, {}, folder_on_the_way(rules, *original, depth));
    };

    // The folders above the original path as they are now. One that is missing, or is no
    // folder, leaves the original path free; making it below says which.
    platform::NoFollowFolder parent;
    const Expected<void> reached = parent.open(original->root, parent_names, false);
    if (!reached && parent.stopped_at_link()) return refuse_link(parent.depth());
    if (reached) {
        const Expected<platform::NameStatus> there = parent.status(name);
        if (!there) return refuse(Reason::OriginalNotInspectable, there.error().message);
        if (there->kind != platform::NameStatus::Kind::Missing) {
            // Written before its move, a line whose move never happened leaves the file in place.
            const Expected<platform::NameStatus> backup_there = platform::name_status(to);
            if (there->kind == platform::NameStatus::Kind::File && backup_there
                && backup_there->kind == platform::NameStatus::Kind::Missing
                && has_recorded_content(from, *entry, digester_)) {
                events_(RestoreEvent::already_in_place(line_number, from, to));
                return;
            }
            return refuse(Reason::OriginalTaken);
        }
    }

    const Expected<platform::NameStatus> backup_status = platform::name_status(to);
    if (!backup_status || backup_status->kind == platform::NameStatus::Kind::Missing) {
        return refuse(Reason::BackupMissing);
    }
    if (backup_status->kind == platform::NameStatus::Kind::Link) return refuse_line(Reason::BackupIsLink);
    platform::InputFile backup;
    if (const Expected<void> opened = backup.open(to); !opened) {
        return refuse(Reason::BackupUnreadable, opened.error().message);
    }
    const platform::FileIdentity backup_identity = backup.status().identity;
    const bool time_to_set = lost_only_fraction(backup.status(), *entry);
    const Expected<scan::FileDigest> digest = digester_.digest(backup);
    if (!digest) return refuse(Reason::BackupUnreadable, digest.error().message);
    // A backup written to after its move (a program still had it open, or another computer
    // wrote it on a shared disk) is the newest version of the file: it goes back all the
    // same, and the line says so.
    const bool changed = digest->size != entry->size || digest->sha1_hex() != entry->sha1;

    // A parent reached above is still the folder that was checked: the move goes there
    // without a second walk. Only missing folders are made now, once the backup has passed.
    if (!reached) {
        const std::string parent_path = rules.parent_folder(from);
        parent.make_new_folders_like(backup_folder_(to));
        const Expected<void> made = parent.open(original->root, parent_names, true);
        if (!made) {
            if (parent.stopped_at_link()) return refuse_link(parent.depth());
            return refuse(Reason::FolderNotMade, made.error().message, parent_path);
        }
        if (parent.created() > 0) events_(RestoreEvent::folder_created(line_number, from, to, parent_path));
    }

    // The move itself refuses to replace anything, so a file that appeared at the
    // original path since the check above is safe too; and it takes the backup only while
    // it is still the file whose digest was checked.
    const Expected<void> moved = parent.move_here(to, backup_identity, name);
    if (!moved) {
        if (moved.error().code == ErrorCode::AlreadyExists) return refuse(Reason::OriginalTaken);
        return refuse(Reason::MoveFailed, moved.error().message);
    }
    ++summary.restored;
    events_(changed ? RestoreEvent::restored_changed(line_number, from, to, summary.restored)
                    : RestoreEvent::restored(line_number, from, to, summary.restored));
    // A backup written to since its move has its own time, which is the newest save's.
    if (time_to_set && !changed) set_recorded_time(parent, name, backup_identity, *entry, line_number);
}

void JournalRestore::set_recorded_time(const platform::NoFollowFolder& parent, const std::string& name,
                                       const platform::FileIdentity& backup_identity, const JournalEntry& entry,
                                       std::size_t line_number)
{
    platform::TimedFile restored;
    Expected<void> set = restored.open_in_folder(parent, name);
    // Renamed, it is the backup itself; copied from another volume, it is the file whose
    // content is the recorded one. Anything else that stands there now keeps its time.
    if (set && !(restored.status().identity == backup_identity) && !has_recorded_content(restored, entry, digester_)) {
        set = make_error("原路径上已是另一个文件");
    }
    if (set) set = restored.set_modified(entry.mtime, entry.mtime_nsec);
    if (!set) events_(RestoreEvent::time_not_set(line_number, entry.from, entry.to, set.error().message));
}

void JournalRestore::tell_refused(RestoreEvent event, Summary& summary)
{
    ++summary.refused;
    events_(event);
}

}  // namespace velkaro::clean
