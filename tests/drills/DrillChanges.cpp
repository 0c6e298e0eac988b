/*
 * Keeps each write as a path and a content digest, both in sets, so merging repeats adds nothing.
 */
#include "DrillChanges.h"

#include <QCryptographicHash>

void DrillChanges::wrote(const std::string& path, const QByteArray& content)
{
    paths_.insert(path);
    digests_.insert(sha1_of(content));
}

void DrillChanges::merge(const DrillChanges& other)
{
    paths_.insert(other.paths_.begin(), other.paths_.end());
    digests_.insert(other.digests_.begin(), other.digests_.end());
}

QByteArray DrillChanges::sha1_of(const QByteArray& content)
{
    // Lower-case hex, the form wrote_digest has to be given.
    return QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
}
