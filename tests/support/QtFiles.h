#pragma once

// The shared file helpers for tests that hold their paths as Qt texts.

#include <QByteArray>
#include <QString>

#include "tests/support/TempFolder.h"

namespace velkaro::test {

inline void write_file(const QString& path, const QByteArray& content)
{
    write_file(path.toStdString(), content.toStdString());
}

}  // namespace velkaro::test
