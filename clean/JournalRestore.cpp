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
#include "platform/Utf8.h"

namespace velkaro::clean {

namespace {

// A path from a journal as a part of one line of the log: a journal may hold any bytes.
std::string printable(const std::string& path)
{
    return platform::shown_path(path);
}

// The path of the folder a walk stopped at: path's root and its names up to index depth.
std::string folder_on_the_way(const platform::PathRules& rules, const AbsolutePath& path, std::size_t depth)
{
    std::string folder = path.root;
    for (std::size_t i = 0; i <= depth && i < path.names.size(); ++i) folder = rules.join(folder, path.names[i]);
    return folder;
}

// Whether the file at path has the size and digest the journal recorded.
bool has_recorded_content(const std::string& path, const JournalEntry& entry, scan::FileDigester& digester)
{
    platform::InputFile file;
    if (!file.open(path)) return false;
    if (file.status().size != entry.size) return false;
    const Expected<scan::FileDigest> digest = digester.digest(file);
    return digest && digest->size == entry.size && digest->sha1_hex() == entry.sha1;
}

}  // namespace

JournalRestore::JournalRestore(std::string journal_path, TextSink log, TextSink status, BackupFolderFor backup_folder)
    : journal_path_(std::move(journal_path)), log_(std::move(log)), status_(std::move(status)),
      backup_folder_(std::move(backup_folder))
{
}

Expected<JournalRestore::Summary> JournalRestore::run()
{
    JournalReader journal;
    const Expected<void> opened = journal.open(journal_path_);
    if (!opened) return make_error("无法读取 " + printable(journal_path_) + ": " + opened.error().message);

    log_("[温馨提示] 开始恢复: " + printable(journal_path_) + "\n");
    status_("正在恢复... 已恢复 0 个文件");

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
            refuse_line(line.number, "超过 " + std::to_string(JournalReader::max_line_size) + " 字节，不是移动记录",
                        summary);
        } else {
            restore_line(line.text, line.number, summary);
        }
    });
    if (!read) {
        log_("[错误提醒] 读取 " + printable(journal_path_) + " 中断: " + read.error().message + "\n");
        ++summary.refused;
    }

    if (summary.interrupted) {
        log_("[温馨提示] 恢复已按要求停止，其余 " + std::to_string(lines_left) + " 条记录未处理\n");
    }
    status_("恢复已结束");
    log_("\n[温馨提示] 恢复结束。共恢复 " + std::to_string(summary.restored) + " 个文件，"
         + std::to_string(summary.refused) + " 个未恢复。\n");
    return summary;
}

void JournalRestore::restore_line(const std::string& line, std::size_t line_number, Summary& summary)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;

    const Expected<JournalEntry> entry = JournalEntry::parse(line);
    if (!entry) {
        log_("[错误提醒] 第 " + std::to_string(line_number) + " 行无法识别: " + entry.error().message + "\n");
        ++summary.refused;
        return;
    }
    const std::string& from = entry->from;
    const std::string& to = entry->to;
    const auto refuse = [&](const std::string& reason) {
        log_("[错误提醒] 未恢复 '" + printable(from) + "': " + reason + "\n");
        ++summary.refused;
    };

    // The whole line is checked before anything is made or moved.
    const platform::PathRules rules = platform::PathRules::native();
    const Expected<AbsolutePath> original = split_absolute_path(rules, from);
    if (!original) {
        return refuse_line(line_number, "原路径 '" + printable(from) + "' " + original.error().message, summary);
    }
    const Expected<AbsolutePath> backup_path = split_absolute_path(rules, to);
    if (!backup_path) {
        return refuse_line(line_number, "备份文件 '" + printable(to) + "' " + backup_path.error().message, summary);
    }
    const Expected<AbsolutePath> backup_folder = split_absolute_path(rules, backup_folder_(to));
    if (!backup_folder || !lies_directly_in(rules, *backup_path, *backup_folder)) {
        return refuse_line(line_number,
                           "备份文件 '" + printable(to) + "' 不是直接位于驱动器根目录下备份目录 bak 中的文件", summary);
    }
    const std::vector<std::string> parent_names(original->names.begin(), original->names.end() - 1);
    const std::string& name = original->names.back();
    const auto refuse_link = [&](std::size_t depth) {
        refuse_line(line_number,
                    "原路径上的文件夹 '" + printable(folder_on_the_way(rules, *original, depth))
                        + "' 是符号链接或联接点",
                    summary);
    };

    // The folders above the original path as they are now. One that is missing, or is no
    // folder, leaves the original path free; making it below says which.
    platform::NoFollowFolder parent;
    const Expected<void> reached = parent.open(original->root, parent_names, false);
    if (!reached && parent.stopped_at_link()) return refuse_link(parent.depth());
    if (reached) {
        const Expected<platform::NameStatus> there = parent.status(name);
        if (!there) return refuse("无法查看原路径: " + there.error().message);
        if (there->kind != platform::NameStatus::Kind::Missing) {
            // Written before its move, a line whose move never happened leaves the file in place.
            const Expected<platform::NameStatus> backup_there = platform::name_status(to);
            if (there->kind == platform::NameStatus::Kind::File && backup_there
                && backup_there->kind == platform::NameStatus::Kind::Missing
                && has_recorded_content(from, *entry, digester_)) {
                log_("[温馨提示] '" + printable(from) + "' 仍在原处，无需恢复\n");
                return;
            }
            return refuse("原路径已被占用");
        }
    }

    const Expected<platform::NameStatus> backup_status = platform::name_status(to);
    if (!backup_status || backup_status->kind == platform::NameStatus::Kind::Missing) {
        return refuse("备份文件 '" + printable(to) + "' 已不存在");
    }
    if (backup_status->kind == platform::NameStatus::Kind::Link) {
        return refuse_line(line_number, "备份文件 '" + printable(to) + "' 是符号链接，不是普通文件", summary);
    }
    platform::InputFile backup;
    if (const Expected<void> opened = backup.open(to); !opened) {
        return refuse("备份文件 '" + printable(to) + "' 无法读取: " + opened.error().message);
    }
    const platform::FileIdentity backup_identity = backup.status().identity;
    const Expected<scan::FileDigest> digest = digester_.digest(backup);
    if (!digest) return refuse("备份文件 '" + printable(to) + "' 无法读取: " + digest.error().message);
    if (digest->size != entry->size || digest->sha1_hex() != entry->sha1) {
        return refuse("备份文件 '" + printable(to) + "' 已被改动，与记录的大小或内容不符");
    }

    // A parent reached above is still the folder that was checked: the move goes there
    // without a second walk. Only missing folders are made now, once the backup has passed.
    if (!reached) {
        const std::string parent_path = rules.parent_folder(from);
        parent.make_new_folders_like(backup_folder_(to));
        const Expected<void> made = parent.open(original->root, parent_names, true);
        if (!made) {
            if (parent.stopped_at_link()) return refuse_link(parent.depth());
            return refuse("无法创建目录 '" + printable(parent_path) + "': " + made.error().message);
        }
        if (parent.created() > 0) log_("[温馨提示] 创建目录: " + printable(parent_path) + "\n");
    }

    // The move itself refuses to replace anything, so a file that appeared at the
    // original path since the check above is safe too; and it takes the backup only while
    // it is still the file whose digest was checked.
    const Expected<void> moved = parent.move_here(to, backup_identity, name);
    if (!moved) {
        if (moved.error().code == ErrorCode::AlreadyExists) return refuse("原路径已被占用");
        return refuse("移动失败: " + moved.error().message);
    }
    ++summary.restored;
    log_("[温馨提示] 已恢复 '" + printable(to) + "' -> '" + printable(from) + "'\n");
    status_("正在恢复... 已恢复 " + std::to_string(summary.restored) + " 个文件");
}

void JournalRestore::refuse_line(std::size_t line_number, const std::string& reason, Summary& summary)
{
    log_("[错误提醒] 第 " + std::to_string(line_number) + " 行被拒绝: " + reason + "\n");
    ++summary.refused;
}

}  // namespace velkaro::clean
