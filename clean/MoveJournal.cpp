/*
 * Writes the moves of a run as JSON lines into a file it creates itself. create() must succeed
 * before record() is called, which appends a line and now and then syncs the file; finish() comes
 * last and either syncs and closes the file or, going by the count of entries, removes it. path()
 * names a file even after a failed create(), so an error message can show it.
 */
#include "clean/MoveJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "platform/FileSystem.h"
#include "platform/PathRules.h"

namespace velkaro::clean {

namespace {

constexpr int max_numbered_names = 1000;
constexpr std::chrono::seconds sync_interval(1);

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

}  // namespace

Expected<void> MoveJournal::create(const std::string& folder, const QDateTime& run_start)
{
    const platform::PathRules rules = platform::PathRules::native();
    const std::string stem =
        rules.join(folder, file_prefix + run_start.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString());
    Error last_refusal;
    // Tries the plain name first, then "_1" up to "_999". Only a name already taken leads to the
    // next one; any other error ends the search.
    for (int counter = 0; counter < max_numbered_names; ++counter) {
        std::string candidate = stem;
        if (counter > 0) candidate += "_" + std::to_string(counter);
        candidate += file_suffix;
        const Expected<void> created = file_.create_new(candidate);
        if (created) {
            path_ = std::move(candidate);
            entries_ = 0;
            last_sync_ = std::chrono::steady_clock::now();
            return {};
        }
        if (created.error().code != ErrorCode::AlreadyExists) {
            path_ = std::move(candidate);
            return created.error();
        }
        last_refusal = created.error();
    }
    path_ = stem + file_suffix;
    return last_refusal;
}

std::string MoveJournal::line(const std::string& from, const std::string& to, const ConfirmedCopy& copy)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("from"), text(from));
    entry.insert(QStringLiteral("to"), text(to));
    entry.insert(QStringLiteral("size"), static_cast<qint64>(copy.size));
    entry.insert(QStringLiteral("sha1"), text(copy.sha1));
    // The report's form of the time, for a reader; mtime and mtime_nsec are exact.
    const Expected<std::string> modified = platform::format_local_time(copy.modified);
    entry.insert(QStringLiteral("modified"), modified ? text(*modified) : QString());
    entry.insert(QStringLiteral("mtime"), static_cast<qint64>(copy.modified));
    entry.insert(QStringLiteral("mtime_nsec"), copy.modified_nanoseconds);
    return QJsonDocument(entry).toJson(QJsonDocument::Compact).toStdString();
}

Expected<void> MoveJournal::record(const std::string& from, const std::string& to, const ConfirmedCopy& copy)
{
    const Expected<void> written = file_.write(line(from, to, copy) + "\n");
    if (!written) return written;
    ++entries_;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_sync_ >= sync_interval) {
        last_sync_ = now;
        return file_.sync();
    }
    return {};
}

Expected<void> MoveJournal::finish()
{
    if (!file_.is_open()) return {};
    if (entries_ == 0) {
        (void)file_.close();
        return platform::remove_file(path_);
    }
    const Expected<void> synced = file_.sync();
    // Closed even when the sync failed, so the file is not left open; the sync's error is the one
    // reported first.
    const Expected<void> closed = file_.close();
    if (!synced) return synced;
    return closed;
}

}  // namespace velkaro::clean
