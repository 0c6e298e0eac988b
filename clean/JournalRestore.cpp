#include "clean/JournalRestore.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/PathRules.h"
#include "scan/FileDigest.h"

namespace velkaro::clean {

namespace {

constexpr std::size_t read_block_size = 64 * 1024;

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

}  // namespace

JournalRestore::JournalRestore(std::string journal_path, TextSink log, TextSink status)
    : journal_path_(std::move(journal_path)), log_(std::move(log)), status_(std::move(status))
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
    std::string pending;
    std::string block(read_block_size, '\0');
    for (;;) {
        const Expected<std::size_t> got = journal.read(block.data(), block.size());
        if (!got) {
            log_("[错误提醒] 读取 " + journal_path_ + " 中断: " + got.error().message + "\n");
            ++summary.refused;
            break;
        }
        if (*got == 0) break;
        pending.append(block, 0, *got);
        std::size_t line_start = 0;
        for (std::size_t end; (end = pending.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
            restore_line(pending.substr(line_start, end - line_start), ++line_number, summary);
        }
        pending.erase(0, line_start);
    }
    // A last line without its line end still counts: the run that wrote it may have stopped.
    if (!pending.empty()) restore_line(pending, ++line_number, summary);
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

    if (platform::entry_exists(from)) return refuse("原路径已被占用");
    if (!platform::entry_exists(to)) return refuse("备份文件 '" + to + "' 已不存在");
    platform::InputFile backup;
    if (const Expected<void> opened = backup.open(to); !opened) {
        return refuse("备份文件 '" + to + "' 无法读取: " + opened.error().message);
    }
    const Expected<scan::FileDigest> digest = scan::digest_file(backup);
    if (!digest) return refuse("备份文件 '" + to + "' 无法读取: " + digest.error().message);
    if (digest->size != entry->size || digest->sha1_hex() != entry->sha1) {
        return refuse("备份文件 '" + to + "' 已被改动，与记录的大小或内容不符");
    }

    const platform::PathRules rules = platform::PathRules::native();
    const std::string parent = parent_folder(from, rules);
    if (!parent.empty() && !platform::is_folder(parent)) {
        const Expected<void> made = platform::create_directories(parent);
        if (!made) return refuse("无法创建目录 '" + parent + "': " + made.error().message);
        log_("[温馨提示] 创建目录: " + parent + "\n");
    }

    // The move itself refuses to replace anything, so a file that appeared at the
    // original path since the check above is safe too.
    const Expected<void> moved = platform::move_file_no_replace(to, from);
    if (!moved) {
        if (moved.error().code == ErrorCode::AlreadyExists) return refuse("原路径已被占用");
        return refuse("移动失败: " + moved.error().message);
    }
    ++summary.restored;
    log_("[温馨提示] 已恢复 '" + to + "' -> '" + from + "'\n");
    status_("正在恢复... 已恢复 " + std::to_string(summary.restored) + " 个文件");
}

}  // namespace velkaro::clean
