#include "clean/JournalRestore.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "clean/AbsolutePath.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/NoFollowFolder.h"
#include "platform/PathRules.h"
#include "scan/FileDigest.h"

namespace velkaro::clean {

namespace {

constexpr std::size_t read_block_size = 64 * 1024;
// A journal line holds two paths and a few numbers; anything longer is no line of a
// cleaning run, and is passed over without being held.
constexpr std::size_t max_line_size = 64 * 1024;

struct JournalEntry {
    std::string from;
    std::string to;
    std::uint64_t size = 0;
    std::string sha1;
};

bool is_sha1_text(const std::string& text)
{
    if (text.size() != 40) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A JSON number that is a whole number from 0 up to max. JSON numbers arrive as doubles,
// which hold every whole number up to 2^53 exactly: far beyond any real file size.
std::optional<std::uint64_t> whole_number(const QJsonValue& value, double max)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 0 && number <= max) || std::floor(number) != number) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// The entry, or the text naming what is wrong with the line.
Expected<JournalEntry> parse_entry(const std::string& line)
{
    QJsonParseError parse_error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<int>(line.size())), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
        return make_error("不是有效的 JSON 对象");
    }
    const QJsonObject object = document.object();

    std::string missing;
    const auto note = [&missing](bool ok, const char* name) {
        if (ok) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    };
    const auto text_field = [&object](const char* name) -> std::optional<std::string> {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
        return value.toString().toStdString();
    };
    constexpr double max_exact = 9007199254740992.0;  // 2^53
    const std::optional<std::string> from = text_field("from");
    const std::optional<std::string> to = text_field("to");
    const std::optional<std::uint64_t> size = whole_number(object.value(QLatin1String("size")), max_exact);
    std::optional<std::string> sha1 = text_field("sha1");
    if (sha1 && !is_sha1_text(*sha1)) sha1.reset();
    const std::optional<std::string> modified = text_field("modified");
    const std::optional<std::uint64_t> mtime = whole_number(object.value(QLatin1String("mtime")), max_exact);
    const std::optional<std::uint64_t> mtime_nsec =
        whole_number(object.value(QLatin1String("mtime_nsec")), 999999999.0);
    note(from.has_value(), "from");
    note(to.has_value(), "to");
    note(size.has_value(), "size");
    note(sha1.has_value(), "sha1");
    note(modified.has_value(), "modified");
    note(mtime.has_value(), "mtime");
    note(mtime_nsec.has_value(), "mtime_nsec");
    if (!missing.empty()) return make_error("缺少字段或字段无效: " + missing);
    return JournalEntry{*from, *to, *size, *sha1};
}

// The folder that holds path, without trailing separators but keeping a root's own one;
// empty for a bare name.
std::string parent_folder(const std::string& path, const platform::PathRules& rules)
{
    std::string parent = path.substr(0, path.size() - rules.base_name(path).size());
    const std::size_t root_size = rules.drive_prefix(path).size() + 1;
    while (parent.size() > root_size && rules.is_separator(parent.back())) parent.pop_back();
    return parent;
}

// A path from a journal as one line of the log: control characters (a journal may hold
// any) are shown as escapes.
std::string printable(const std::string& path)
{
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text;
}

// The path of the folder a walk stopped at: path's root and its names up to index depth.
std::string folder_on_the_way(const platform::PathRules& rules, const AbsolutePath& path, std::size_t depth)
{
    std::string folder = path.root;
    for (std::size_t i = 0; i <= depth && i < path.names.size(); ++i) folder = rules.join(folder, path.names[i]);
    return folder;
}

// Whether the file at path has the size and digest the journal recorded.
bool has_recorded_content(const std::string& path, const JournalEntry& entry)
{
    platform::InputFile file;
    if (!file.open(path)) return false;
    if (file.status().size != entry.size) return false;
    const Expected<scan::FileDigest> digest = scan::digest_file(file);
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
    // Read as raw bytes through the platform layer: the journal's name needs no locale
    // conversion, and a folder or FIFO in its place is refused rather than waited on.
    platform::InputFile journal;
    const Expected<void> opened = journal.open(journal_path_);
    if (!opened) return make_error("无法读取 " + journal_path_ + ": " + opened.error().message);

    log_("[温馨提示] 开始恢复: " + journal_path_ + "\n");
    status_("正在恢复... 已恢复 0 个文件");

    Summary summary;
    std::size_t line_number = 0;
    std::string pending;  // the line so far, never more than max_line_size bytes
    bool overlong = false;
    const auto end_line = [&] {
        ++line_number;
        if (overlong) {
            refuse_line(line_number, "超过 " + std::to_string(max_line_size) + " 字节，不是移动记录", summary);
        } else {
            restore_line(pending, line_number, summary);
        }
        pending.clear();
        overlong = false;
    };
    std::string block(read_block_size, '\0');
    for (;;) {
        const Expected<std::size_t> got = journal.read(block.data(), block.size());
        if (!got) {
            log_("[错误提醒] 读取 " + journal_path_ + " 中断: " + got.error().message + "\n");
            ++summary.refused;
            break;
        }
        if (*got == 0) break;
        // Every byte is looked at once, however long its line.
        std::size_t begin = 0;
        while (begin < *got) {
            const char* start = block.data() + begin;
            const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', *got - begin));
            const std::size_t length = line_end != nullptr ? static_cast<std::size_t>(line_end - start) : *got - begin;
            if (!overlong && pending.size() + length > max_line_size) {
                overlong = true;
                pending.clear();
            }
            if (!overlong) pending.append(start, length);
            if (line_end == nullptr) break;
            end_line();
            begin += length + 1;
        }
    }
    // A last line without its line end still counts: the run that wrote it may have stopped.
    if (overlong || !pending.empty()) end_line();
    (void)journal.close();

    status_("恢复已结束");
    log_("\n[温馨提示] 恢复结束。共恢复 " + std::to_string(summary.restored) + " 个文件，"
         + std::to_string(summary.refused) + " 个未恢复。\n");
    return summary;
}

void JournalRestore::restore_line(const std::string& line, std::size_t line_number, Summary& summary)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;

    const Expected<JournalEntry> entry = parse_entry(line);
    if (!entry) {
        log_("[错误提醒] 第 " + std::to_string(line_number) + " 行无法识别: " + entry.error().message + "\n");
        ++summary.refused;
        return;
    }
    const std::string& from = entry->from;
    const std::string& to = entry->to;
    const auto refuse = [&](const std::string& reason) {
        log_("[错误提醒] 未恢复 '" + from + "': " + reason + "\n");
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
                && backup_there->kind == platform::NameStatus::Kind::Missing && has_recorded_content(from, *entry)) {
                log_("[温馨提示] '" + from + "' 仍在原处，无需恢复\n");
                return;
            }
            return refuse("原路径已被占用");
        }
    }

    const Expected<platform::NameStatus> backup_status = platform::name_status(to);
    if (!backup_status || backup_status->kind == platform::NameStatus::Kind::Missing) {
        return refuse("备份文件 '" + to + "' 已不存在");
    }
    if (backup_status->kind == platform::NameStatus::Kind::Link) {
        return refuse_line(line_number, "备份文件 '" + printable(to) + "' 是符号链接，不是普通文件", summary);
    }
    platform::InputFile backup;
    if (const Expected<void> opened = backup.open(to); !opened) {
        return refuse("备份文件 '" + to + "' 无法读取: " + opened.error().message);
    }
    const platform::FileIdentity backup_identity = backup.status().identity;
    const Expected<scan::FileDigest> digest = scan::digest_file(backup);
    if (!digest) return refuse("备份文件 '" + to + "' 无法读取: " + digest.error().message);
    if (digest->size != entry->size || digest->sha1_hex() != entry->sha1) {
        return refuse("备份文件 '" + to + "' 已被改动，与记录的大小或内容不符");
    }

    const std::string parent_path = parent_folder(from, rules);
    const Expected<void> made = parent.open(original->root, parent_names, true);
    if (!made) {
        if (parent.stopped_at_link()) return refuse_link(parent.depth());
        return refuse("无法创建目录 '" + parent_path + "': " + made.error().message);
    }
    if (parent.created() > 0) log_("[温馨提示] 创建目录: " + parent_path + "\n");

    // The move itself refuses to replace anything, so a file that appeared at the
    // original path since the check above is safe too; and it takes the backup only while
    // it is still the file whose digest was checked.
    const Expected<void> moved = parent.move_here(to, backup_identity, name);
    if (!moved) {
        if (moved.error().code == ErrorCode::AlreadyExists) return refuse("原路径已被占用");
        return refuse("移动失败: " + moved.error().message);
    }
    ++summary.restored;
    log_("[温馨提示] 已恢复 '" + to + "' -> '" + from + "'\n");
    status_("正在恢复... 已恢复 " + std::to_string(summary.restored) + " 个文件");
}

void JournalRestore::refuse_line(std::size_t line_number, const std::string& reason, Summary& summary)
{
    log_("[错误提醒] 第 " + std::to_string(line_number) + " 行被拒绝: " + reason + "\n");
    ++summary.refused;
}

}  // namespace velkaro::clean
