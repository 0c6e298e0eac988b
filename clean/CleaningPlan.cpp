#include "clean/CleaningPlan.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "clean/AbsolutePath.h"
#include "clean/DuplicateSelector.h"
#include "platform/PathRules.h"
#include "platform/Utf8.h"
#include "report/ReportFile.h"
#include "scan/ScanRun.h"

namespace velkaro::clean {

namespace {

// Where a file lies and what its path allows, told by its path alone.
enum Place : std::uint8_t {
    in_backup_folder = 1,
    hidden_system = 2,
    not_restorable = 4,  // a path restore would refuse: it never moves
    many_names = 8,      // hard links: a move to another volume would leave them behind
    content_readable = 16,
    left_here = 32,     // the user chose to leave it where it is
    seen_by_scan = 64,  // a plain file of one name when the scan read it: no other path is this file
};

}  // namespace

Expected<CleaningPlan> CleaningPlan::from_report(const std::string& report_path, BackupFolderFor backup_folder)
{
    CleaningPlan plan;
    plan.backup_folder_ = std::move(backup_folder);
    plan.report_path_ = report_path;
    const std::string name = platform::PathRules::native().base_name(report_path);
    const Expected<platform::FileStatus> before = platform::file_status(report_path);
    if (!before) return make_error(name + " 无法读取: " + before.error().message);
    // The records go straight from the report into a compact store, so that a report of a
    // million files neither takes much memory nor long before the first move.
    RecordStore& records = plan.records_;
    std::vector<RefusedRow>& refused = plan.refused_rows_;
    if (const Expected<void> read = report::for_each_record(
            report_path, [&records](const FileRecord& record) { records.add(record); },
            [&refused](std::uint64_t row, const std::string& why) {
                refused.push_back(RefusedRow{row, why});
            });
        !read) {
        return read.error();
    }
    // A scan that replaced the report meanwhile leaves it for its own cleaning run.
    const Expected<platform::FileStatus> after = platform::file_status(report_path);
    if (!after || !platform::same_unwritten_file(*before, *after)) return make_error(name + " 在读取时被替换或改动");
    plan.report_status_ = *after;
    plan.plan_groups();
    return plan;
}

Expected<CleaningPlan> CleaningPlan::from_records(RecordStore records, const std::string& report_path,
                                                  BackupFolderFor backup_folder)
{
    return from_records(std::move(records), {}, report_path, std::move(backup_folder));
}

Expected<CleaningPlan> CleaningPlan::from_records(RecordStore records, std::vector<std::uint32_t> seen_sizes,
                                                  const std::string& report_path, BackupFolderFor backup_folder)
{
    CleaningPlan plan;
    plan.backup_folder_ = std::move(backup_folder);
    plan.report_path_ = report_path;
    const Expected<platform::FileStatus> written = platform::file_status(report_path);
    if (!written) {
        return make_error(platform::PathRules::native().base_name(report_path)
                          + " 无法读取: " + written.error().message);
    }
    plan.report_status_ = *written;
    plan.records_ = std::move(records);
    plan.plan_groups(seen_sizes);
    return plan;
}

Expected<CleaningPlan> CleaningPlan::from_scan(scan::ScanRun& run, BackupFolderFor backup_folder)
{
    RecordStore identical;
    std::vector<std::uint32_t> seen_sizes;
    run.for_each_identical_set([&](std::string_view digest, const std::vector<std::string>& paths,
                                   const std::vector<std::string>& modified_ns,
                                   const std::vector<std::uint32_t>& sizes) {
        for (std::size_t i = 0; i < paths.size(); ++i) identical.add(paths[i], {}, {}, digest, modified_ns[i]);
        seen_sizes.insert(seen_sizes.end(), sizes.begin(), sizes.end());
    });
    return from_records(std::move(identical), std::move(seen_sizes), run.saved_report_path(), std::move(backup_folder));
}

void CleaningPlan::plan_groups(const std::vector<std::uint32_t>& seen_sizes)
{
    const auto seen = [&seen_sizes](std::uint32_t row) {
        return row < seen_sizes.size() && seen_sizes[row] != scan::ScanRun::size_not_seen;
    };
    const platform::PathRules rules = platform::PathRules::native();
    const RowSelection selection = select_duplicate_rows(records_);
    groups_.reserve(selection.groups.size());
    std::vector<std::uint32_t> rows;
    // The files to look at on the disk, by index in files_: looked at together afterwards.
    std::vector<std::uint32_t> to_look_at;
    for (const RowGroup& chosen : selection.groups) {
        rows.clear();
        rows.push_back(chosen.keep_row);
        rows.insert(rows.end(), chosen.remove_rows.begin(), chosen.remove_rows.end());
        Group& group = groups_.emplace_back();
        group.first = static_cast<std::uint32_t>(files_.size());
        group.count = static_cast<std::uint32_t>(rows.size());
        group.empty = records_.hash(chosen.keep_row) == empty_file_digest;
        if (group.empty) {
            // Nothing of an empty file is looked at: it stays whatever it is now.
            empty_files_left_ += rows.size();
            for (const std::uint32_t row : rows) files_.push_back(FileFacts{0, {}, row, Kind::Gone, 0, {}, {}});
            continue;
        }
        // The first file outside a backup folder is the one the rules keep: it goes first,
        // the others keep the selection's order, which is the order of their moves.
        std::vector<std::uint8_t> places(rows.size(), 0);
        std::size_t first_outside = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string path(records_.path(rows[i]));
            if (is_inside_folder(rules, path, backup_folder_(path))) {
                places[i] = in_backup_folder;
                ++backup_copies_left_;
            } else if (platform::is_hidden_system_file(path)) {
                places[i] = hidden_system;
                ++hidden_system_files_left_;
            } else if (first_outside == rows.size()) {
                first_outside = i;
            }
        }
        group.has_outside = first_outside < rows.size();
        if (group.has_outside) {
            std::rotate(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first_outside),
                        rows.begin() + static_cast<std::ptrdiff_t>(first_outside) + 1);
            std::rotate(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(first_outside),
                        places.begin() + static_cast<std::ptrdiff_t>(first_outside) + 1);
        }
        // The scan looked at its files moments ago: what it saw stands in for a look now,
        // which on a share costs a round trip for each file. A group is looked at again
        // only where the scan cannot vouch for every file (a link, a file of several
        // names), and then whole, so that its files are compared as found at one time.
        bool all_seen = true;
        for (std::size_t i = 0; i < rows.size(); ++i) all_seen = all_seen && (places[i] != 0 || seen(rows[i]));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (places[i] == 0 && all_seen) {
                files_.push_back(seen_file(rows[i], seen_sizes[rows[i]]));
                continue;
            }
            if (places[i] == 0) to_look_at.push_back(static_cast<std::uint32_t>(files_.size()));
            files_.push_back(FileFacts{0, {}, rows[i], Kind::Gone, places[i], {}, {}});
        }
    }
    look_at_all(to_look_at);
    for (std::size_t index = 0; index < groups_.size(); ++index) {
        Group& group = groups_[index];
        const FileFacts& rules_keep = files_[group.first];
        if (!group.empty && group.has_outside && (rules_keep.place & content_readable) != 0) {
            group.content_size = rules_keep.size;
        }
        derive(index);
    }
}

void CleaningPlan::look_at_all(const std::vector<std::uint32_t>& files)
{
    // Each look is a round trip to the disk, or to the server of a share: a few at once
    // keep them overlapping, and a million-file tree's plan ready soon after its scan.
    constexpr std::size_t threads_at_most = 4;
    constexpr std::size_t files_per_thread_at_least = 4096;
    const std::size_t thread_count =
        std::clamp<std::size_t>(files.size() / files_per_thread_at_least, 1, threads_at_most);
    const std::size_t chunk = (files.size() + thread_count - 1) / std::max<std::size_t>(thread_count, 1);
    // Each part's failure texts in order of their files, the parts in order: together sorted.
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> failures(thread_count);
    std::vector<std::exception_ptr> errors(thread_count);
    const auto look_at_part = [&](std::size_t part) {
        try {
            const std::size_t end = std::min(files.size(), (part + 1) * chunk);
            std::string failure;
            for (std::size_t at = part * chunk; at < end; ++at) {
                FileFacts& facts = files_[files[at]];
                failure.clear();
                facts = look_at(facts.row, failure);
                if (!failure.empty()) failures[part].emplace_back(files[at], std::move(failure));
            }
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < thread_count; ++part) helpers.emplace_back(look_at_part, part);
    look_at_part(0);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
    for (auto& part : failures) {
        for (auto& failure : part) failure_texts_.push_back(std::move(failure));
    }
}

CleaningPlan::FileFacts CleaningPlan::seen_file(std::uint32_t row, std::uint64_t size) const
{
    FileFacts facts;
    facts.row = row;
    if (!check_absolute_path(platform::PathRules::native(), std::string(records_.path(row)))) {
        facts.place = not_restorable;
        return facts;
    }
    facts.kind = Kind::Regular;
    facts.size = size;
    facts.place = content_readable | seen_by_scan;
    return facts;
}

CleaningPlan::FileFacts CleaningPlan::look_at(std::uint32_t row, std::string& failure) const
{
    FileFacts facts;
    facts.row = row;
    const std::string path(records_.path(row));
    const platform::PathRules rules = platform::PathRules::native();
    if (!check_absolute_path(rules, path)) {
        // Never opened, never moved: the path may name anything.
        facts.place = not_restorable;
        return facts;
    }
    const Expected<platform::FileStatus> entry = platform::entry_status(path);
    if (!entry) {
        failure = entry.error().message;
        return facts;
    }
    if (entry->link_count > 1) facts.place |= many_names;
    if (entry->is_regular) {
        facts.kind = Kind::Regular;
        facts.size = entry->size;
        facts.identity = entry->identity;
        facts.place |= content_readable;
        return facts;
    }
    if (entry->is_folder) {
        facts.kind = Kind::Folder;
        failure = platform::not_a_file_error(*entry).message;
        return facts;
    }
    // Neither file nor folder: a link when its target is another entry (or none), else a
    // FIFO, socket or device.
    const Expected<platform::FileStatus> target = platform::file_status(path);
    if (!target) {
        facts.kind = Kind::Link;
        failure = target.error().message;
        return facts;
    }
    if (target->identity == entry->identity) {
        facts.kind = Kind::Special;
        failure = platform::not_a_file_error(*entry).message;
        return facts;
    }
    facts.kind = Kind::Link;
    facts.size = target->size;
    facts.identity = target->identity;
    if (target->is_regular) {
        facts.place |= content_readable;
    } else {
        failure = platform::not_a_file_error(*target).message;
    }
    return facts;
}

void CleaningPlan::derive(std::size_t index)
{
    Group& group = groups_[index];
    // The group's share of the totals goes, and comes back as derived now.
    if (group.moves > 0) {
        --groups_to_clean_;
        copies_to_move_ -= group.moves;
        bytes_to_free_ -= group.moves * group.content_size;
    }
    FileFacts* const files = files_.data() + group.first;
    group.moves = 0;
    group.duplicates = 0;
    if (group.empty) {
        group.kept = no_file;
        for (std::uint32_t i = 0; i < group.count; ++i) files[i].fate = FileFate::EmptyFile;
        return;
    }

    // The user's own choice, then the earliest preferred folder, then the rules: the first file.
    group.kept = no_file;
    if (group.chosen != no_file) {
        group.kept = group.chosen;
        group.because = KeptBecause::ChosenByUser;
    } else if (group.preferred != no_file) {
        group.kept = group.preferred;
        group.because = KeptBecause::InPreferredFolder;
    } else if (group.has_outside) {
        group.kept = 0;
        group.because = KeptBecause::ShortestPath;
        // The selection put the newest of equally short paths first: the next file outside
        // a backup folder tells whether the length alone decided.
        const std::size_t length = platform::code_point_count(records_.path(files[0].row));
        for (std::uint32_t i = 1; i < group.count; ++i) {
            if ((files[i].place & (in_backup_folder | hidden_system)) != 0) continue;
            if (platform::code_point_count(records_.path(files[i].row)) == length) {
                group.because = KeptBecause::NewestOfEquallyShort;
            }
            break;
        }
    }

    const FileFacts* kept = group.kept != no_file ? &files[group.kept] : nullptr;
    const std::string kept_path = kept != nullptr ? std::string(records_.path(kept->row)) : std::string();
    const bool kept_restorable = kept != nullptr && (kept->place & not_restorable) == 0;
    const bool kept_readable = kept != nullptr && (kept->place & content_readable) != 0;
    const std::uint64_t content_size = kept_readable ? kept->size : 0;
    const std::string bak_dir = kept != nullptr ? backup_folder_(kept_path) : std::string();

    const auto stays = [](FileFacts& file, FileFate fate, StayReason reason) {
        file.fate = fate;
        file.reason = reason;
    };
    for (std::uint32_t i = 0; i < group.count; ++i) {
        FileFacts& file = files[i];
        file.reason = StayReason::None;
        if (i == group.kept) {
            file.fate = FileFate::Kept;
            continue;
        }
        if ((file.place & in_backup_folder) != 0) {
            file.fate = FileFate::InBackupFolder;
            continue;
        }
        if ((file.place & hidden_system) != 0) {
            file.fate = FileFate::HiddenSystem;
            continue;
        }
        if (group.left || (file.place & left_here) != 0) {
            file.fate = FileFate::LeftByUser;
            continue;
        }
        // From here on the run reaches the file, in this order of checks, as it always has.
        if (!kept_restorable) {
            stays(file, FileFate::Unreadable, StayReason::KeptNotRestorable);
        } else if ((file.place & not_restorable) != 0) {
            stays(file, FileFate::Unreadable, StayReason::NotRestorable);
        } else if (file.kind == Kind::Gone) {
            stays(file, FileFate::Unreadable, StayReason::Unreadable);
        } else if (file.kind == Kind::Link) {
            // A link to the kept file moved away would leave nothing lost, but its target
            // moved away would leave the kept link dangling: either way it stays.
            const bool same = kept_readable && (file.place & content_readable) != 0 && file.identity == kept->identity;
            stays(file, same ? FileFate::SameFileAsKept : FileFate::SymbolicLink,
                  same ? StayReason::SameFileAsKept : StayReason::SymbolicLink);
        } else if (file.kind != Kind::Regular) {
            stays(file, FileFate::Changed, StayReason::Unreadable);
        } else if (!kept_readable) {
            stays(file, FileFate::Unreadable, StayReason::KeptUnreadable);
        } else if ((file.place & seen_by_scan) == 0 && file.identity == kept->identity) {
            stays(file, FileFate::SameFileAsKept, StayReason::SameFileAsKept);
        } else if (file.size != content_size) {
            stays(file, FileFate::Changed, StayReason::ContentDiffers);
        } else if (file.size == 0) {
            // Emptied since the scan, like its kept file: empty files stay where they are. A
            // change since the scan, which the run reaches and tells, unlike the empty files
            // the scan found, which it only counts.
            stays(file, FileFate::Changed, StayReason::Emptied);
        } else if ((file.place & many_names) != 0 && [&] {
                       platform::FileStatus status;
                       status.identity = file.identity;
                       status.link_count = 2;
                       return copy_would_leave_other_names(status, bak_dir);
                   }()) {
            stays(file, FileFate::OtherNamesStay, StayReason::OtherNamesStay);
        } else {
            file.fate = FileFate::Moves;
            ++group.moves;
        }
    }
    group.duplicates = static_cast<std::uint32_t>(
        std::count_if(files, files + group.count, [](const FileFacts& file) { return reached_by_run(file.fate); }));
    if (group.moves > 0) {
        ++groups_to_clean_;
        copies_to_move_ += group.moves;
        bytes_to_free_ += group.moves * content_size;
    }
    group.content_size = kept_readable ? content_size : group.content_size;
}

bool CleaningPlan::reached_by_run(FileFate fate)
{
    return fate != FileFate::Kept && fate != FileFate::EmptyFile && fate != FileFate::InBackupFolder
           && fate != FileFate::HiddenSystem && fate != FileFate::LeftByUser;
}

bool CleaningPlan::keepable(const Group& group, const FileFacts& file) const
{
    return refusal(group, file) == KeepRefusal::None;
}

KeepRefusal CleaningPlan::refusal(const Group& group, const FileFacts& file) const
{
    if (group.empty || (file.kind == Kind::Regular && file.size == 0)) return KeepRefusal::EmptyFile;
    if ((file.place & in_backup_folder) != 0) return KeepRefusal::InBackupFolder;
    if ((file.place & hidden_system) != 0) return KeepRefusal::HiddenSystem;
    if ((file.place & not_restorable) != 0) return KeepRefusal::NotRestorable;
    if (file.kind == Kind::Link) return KeepRefusal::SymbolicLink;
    if (file.kind != Kind::Regular) return KeepRefusal::Unreadable;
    if (group.content_size != 0 && file.size != group.content_size) return KeepRefusal::Changed;
    return KeepRefusal::None;
}

const CleaningPlan::FileFacts& CleaningPlan::facts(std::size_t group, std::size_t file) const
{
    return files_[groups_[group].first + file];
}

std::string_view CleaningPlan::failure_text(std::uint32_t file) const
{
    const auto found = std::lower_bound(
        failure_texts_.begin(), failure_texts_.end(), file,
        [](const std::pair<std::uint32_t, std::string>& text, std::uint32_t index) { return text.first < index; });
    if (found == failure_texts_.end() || found->first != file) return {};
    return found->second;
}

std::size_t CleaningPlan::group_count() const
{
    return groups_.size();
}

std::size_t CleaningPlan::file_count(std::size_t group) const
{
    return groups_[group].count;
}

std::string_view CleaningPlan::path(std::size_t group, std::size_t file) const
{
    return records_.path(facts(group, file).row);
}

std::string_view CleaningPlan::modified(std::size_t group, std::size_t file) const
{
    return records_.modified(facts(group, file).row);
}

std::string_view CleaningPlan::modified_ns(std::size_t group, std::size_t file) const
{
    return records_.modified_ns(facts(group, file).row);
}

FileFate CleaningPlan::fate(std::size_t group, std::size_t file) const
{
    return facts(group, file).fate;
}

std::size_t CleaningPlan::kept_file(std::size_t group) const
{
    const std::uint32_t kept = groups_[group].kept;
    return kept == no_file ? npos : kept;
}

KeptBecause CleaningPlan::kept_because(std::size_t group) const
{
    return groups_[group].because;
}

std::string CleaningPlan::backup_folder(std::size_t group) const
{
    const std::size_t kept = kept_file(group);
    if (kept == npos) return {};
    return backup_folder_(std::string(path(group, kept)));
}

std::uint64_t CleaningPlan::file_size(std::size_t group) const
{
    return groups_[group].content_size;
}

std::size_t CleaningPlan::moves(std::size_t group) const
{
    return groups_[group].moves;
}

std::size_t CleaningPlan::duplicates(std::size_t group) const
{
    return groups_[group].duplicates;
}

std::uint64_t CleaningPlan::bytes_freed(std::size_t group) const
{
    return groups_[group].moves * groups_[group].content_size;
}

bool CleaningPlan::group_left(std::size_t group) const
{
    return groups_[group].left;
}

std::vector<std::uint32_t> CleaningPlan::groups_by_space_freed() const
{
    std::vector<std::uint32_t> order;
    for (std::size_t group = 0; group < groups_.size(); ++group) {
        if (bytes_freed(group) > 0) order.push_back(static_cast<std::uint32_t>(group));
    }
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return bytes_freed(a) > bytes_freed(b); });
    return order;
}

StayNotice CleaningPlan::stay_notice(std::size_t group, std::size_t file) const
{
    const FileFacts& stays = facts(group, file);
    if (stays.reason == StayReason::None) return {};
    const std::size_t kept = kept_file(group);
    const std::string_view kept_path = kept != npos ? path(group, kept) : std::string_view();
    std::string detail;
    const platform::PathRules rules = platform::PathRules::native();
    switch (stays.reason) {
    case StayReason::NotRestorable:
        detail = check_absolute_path(rules, std::string(path(group, file))).error().message;
        break;
    case StayReason::KeptNotRestorable:
        detail = check_absolute_path(rules, std::string(kept_path)).error().message;
        break;
    case StayReason::Unreadable: detail = failure_text(groups_[group].first + static_cast<std::uint32_t>(file)); break;
    case StayReason::KeptUnreadable:
        detail = failure_text(groups_[group].first + static_cast<std::uint32_t>(kept));
        break;
    default: break;
    }
    return StayNotice{stays.reason, std::move(detail)};
}

std::size_t CleaningPlan::groups_to_clean() const
{
    return groups_to_clean_;
}

std::size_t CleaningPlan::copies_to_move() const
{
    return copies_to_move_;
}

std::uint64_t CleaningPlan::bytes_to_free() const
{
    return bytes_to_free_;
}

Forecast CleaningPlan::forecast() const
{
    return Forecast{groups_to_clean_, copies_to_move_, bytes_to_free_};
}

KeepRefusal CleaningPlan::keep_file(std::size_t group, std::size_t file)
{
    Group& chosen_group = groups_[group];
    const KeepRefusal refused = refusal(chosen_group, facts(group, file));
    if (refused != KeepRefusal::None) return refused;
    // Recorded even where the file is kept already: a folder preferred later must not take
    // the group away from the file the user chose.
    if (file == chosen_group.chosen) return KeepRefusal::None;
    chosen_group.chosen = static_cast<std::uint32_t>(file);
    derive(group);
    return KeepRefusal::None;
}

void CleaningPlan::leave_group(std::size_t group, bool left)
{
    if (groups_[group].left == left) return;
    groups_[group].left = left;
    derive(group);
}

void CleaningPlan::leave_file(std::size_t group, std::size_t file, bool left)
{
    FileFacts& facts = files_[groups_[group].first + file];
    if (((facts.place & left_here) != 0) == left) return;
    facts.place = static_cast<std::uint8_t>(left ? facts.place | left_here : facts.place & ~left_here);
    derive(group);
}

std::vector<std::size_t> CleaningPlan::prefer_folder(const std::string& folder, std::vector<std::size_t>* touched)
{
    const platform::PathRules rules = platform::PathRules::native();
    preferred_folders_.push_back(folder);
    std::vector<std::size_t> changed;
    for (std::size_t index = 0; index < groups_.size(); ++index) {
        Group& group = groups_[index];
        // A folder preferred earlier has its file here already.
        if (group.preferred != no_file || group.empty) continue;
        for (std::uint32_t file = 0; file < group.count; ++file) {
            const FileFacts& candidate = files_[group.first + file];
            if (!keepable(group, candidate)) continue;
            if (!is_inside_folder(rules, std::string(records_.path(candidate.row)), folder)) continue;
            const std::uint32_t before = group.kept;
            group.preferred = file;
            derive(index);
            if (group.kept != before) changed.push_back(index);
            if (touched != nullptr) touched->push_back(index);
            break;
        }
    }
    return changed;
}

bool CleaningPlan::has_choices() const
{
    for (const Group& group : groups_) {
        // The rules' own file chosen again changes nothing.
        if (group.left || (group.chosen != no_file && group.chosen != 0)) return true;
        if (group.kept != no_file && group.because == KeptBecause::InPreferredFolder && group.kept != 0) return true;
        for (std::uint32_t file = 0; file < group.count; ++file) {
            if ((files_[group.first + file].place & left_here) != 0 && file != group.kept) return true;
        }
    }
    return false;
}

std::size_t CleaningPlan::left_by_user() const
{
    std::size_t left = 0;
    for (const FileFacts& file : files_) left += file.fate == FileFate::LeftByUser ? 1 : 0;
    return left;
}

std::size_t CleaningPlan::total_duplicates() const
{
    std::size_t total = 0;
    for (const Group& group : groups_) total += group.duplicates;
    return total;
}

}  // namespace velkaro::clean
