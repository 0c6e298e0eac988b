/*
 * Counts the entries of a journal whose files can still be put back. Each line is a JSON object
 * with the path a file came from and the path it went to; it counts when nothing stands at the
 * first and the second opens.
 */
#include "app/RestorableFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "platform/FileSystem.h"
#include "platform/PinnedFile.h"

namespace velkaro::app {

Expected<std::size_t> RestorableFiles::count(const std::string& journal_path)
{
    QFile journal(QString::fromStdString(journal_path));
    if (!journal.open(QIODevice::ReadOnly)) return make_error(journal.errorString().toStdString());
    std::size_t restorable = 0;
    platform::PinnedFile backup;
    while (!journal.atEnd()) {
        const QJsonDocument line = QJsonDocument::fromJson(journal.readLine());
        // A blank or broken line parses to no object and is skipped, so it does not fail the
        // count.
        if (!line.isObject()) continue;
        const std::string from = line.object().value(QStringLiteral("from")).toString().toStdString();
        const std::string to = line.object().value(QStringLiteral("to")).toString().toStdString();
        if (from.empty() || to.empty() || platform::entry_exists(from)) continue;
        // Opened without following a link, as the restore takes it.
        if (!backup.open(to)) continue;
        (void)backup.close();
        ++restorable;
    }
    // A failed read gives an error, not the partial count reached so far.
    if (journal.error() != QFileDevice::NoError) return make_error(journal.errorString().toStdString());
    return restorable;
}

}  // namespace velkaro::app
