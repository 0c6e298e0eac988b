/*
 * Turns one journal line into a checked entry, or into a text naming what is wrong with it. Both
 * public functions share one JSON step, so a line counts as cut short exactly when parsing would
 * fail before any field is looked at. Past that step each field is checked first, and the entry is
 * built only when none failed, so a caller gets a whole entry or an error.
 */
#include "clean/JournalEntry.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <optional>

namespace velkaro::clean {

namespace {

// Upper-case digits are refused: a restore compares this text with the digest it computes,
// character by character.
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
    // The range is tested before the cast, since converting a double that the integer type cannot
    // hold is undefined. 12.5 fails because its floor is 12.
    if (!(number >= 0 && number <= max) || std::floor(number) != number) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// A whole number of seconds since 1970 within the exact range of a double, either side:
// a file last changed before 1970 has a negative time.
bool is_whole_seconds(const QJsonValue& value, double max)
{
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    return number >= -max && number <= max && std::floor(number) == number;
}

std::optional<QJsonObject> json_object(const std::string& line)
{
    QJsonParseError parse_error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<int>(line.size())), &parse_error);
    // A line such as [1] parses as JSON but is no object, so it gives nothing either.
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace

bool JournalEntry::is_cut_short(const std::string& line)
{
    return !json_object(line).has_value();
}

Expected<JournalEntry> JournalEntry::parse(const std::string& line)
{
    const std::optional<QJsonObject> parsed = json_object(line);
    if (!parsed) return make_error("不是有效的 JSON 对象");
    const QJsonObject& object = *parsed;

    std::string missing;
    // Gathers the name of each failed field, so a line lacking both size and sha1 is reported as
    // "size, sha1" at once.
    const auto note = [&missing](bool ok, const char* name) {
        if (ok) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    };
    const auto text_field = [&object](const char* name) -> std::optional<std::string> {
        // An absent key gives an undefined value, which is no string, so absent, wrongly typed and
        // empty fields all end the same way.
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
        return value.toString().toStdString();
    };
    constexpr double max_exact = 9007199254740992.0;  // 2^53
    const std::optional<std::string> from = text_field("from");
    const std::optional<std::string> to = text_field("to");
    const std::optional<std::uint64_t> size = whole_number(object.value(QLatin1String("size")), max_exact);
    std::optional<std::string> sha1 = text_field("sha1");
    // A malformed digest is dropped here so that it is reported like an absent one.
    if (sha1 && !is_sha1_text(*sha1)) sha1.reset();
    const std::optional<std::string> modified = text_field("modified");
    const bool mtime = is_whole_seconds(object.value(QLatin1String("mtime")), max_exact);
    const std::optional<std::uint64_t> mtime_nsec =
        whole_number(object.value(QLatin1String("mtime_nsec")), 999999999.0);
    note(from.has_value(), "from");
    note(to.has_value(), "to");
    note(size.has_value(), "size");
    note(sha1.has_value(), "sha1");
    note(modified.has_value(), "modified");
    note(mtime, "mtime");
    note(mtime_nsec.has_value(), "mtime_nsec");
    if (!missing.empty()) return make_error("缺少字段或字段无效: " + missing);
    // Filled by position, so this order must follow the members of JournalEntry. The dereferences
    // rely on the empty list of failures above.
    return JournalEntry{*from,
                        *to,
                        *size,
                        *sha1,
                        static_cast<std::int64_t>(object.value(QLatin1String("mtime")).toDouble()),
                        static_cast<std::int32_t>(*mtime_nsec)};
}

}  // namespace velkaro::clean
