/*
 * Compares the snapshots by counting. The files of after are tallied by digest and modification
 * time, and the untouched files of before then draw on that tally one by one. A last pass goes the
 * other way and looks for new files whose content neither before nor the drill's changes account
 * for. The first failed check ends the comparison.
 */
#include "Invariants.h"

#include <QTest>

#include <map>
#include <utility>

namespace {

using Key = std::pair<QByteArray, std::int64_t>;

QByteArray describe(const char* what, const std::string& path)
{
    return QByteArray(what) + ": " + QByteArray::fromStdString(path);
}

}  // namespace

void check_invariants(const TreeSnapshot& before, const TreeSnapshot& after, const DrillChanges& changes)
{
    for (const std::string& path : before.unreadable()) {
        QFAIL(describe("snapshot before could not read", path).constData());
    }
    for (const std::string& path : after.unreadable()) {
        QFAIL(describe("snapshot after could not read", path).constData());
    }

    std::map<Key, int> available;
    for (const auto& [path, state] : after.files()) ++available[Key(state.sha1, state.mtime_ns)];

    for (const auto& [path, state] : before.files()) {
        if (changes.touched(path)) continue;
        if (after.has(path)) {
            const TreeSnapshot::FileState& now = after.at(path);
            QVERIFY2(now.sha1 == state.sha1, describe("overwritten", path));
            QVERIFY2(now.mtime_ns == state.mtime_ns, describe("modification time changed in place", path));
        }
        // Counting keeps twins apart: if two files with equal content and time become one, the
        // first takes the count from 1 to 0 and the second finds nothing left. A key that after
        // lacks starts at 0.
        int& left = available[Key(state.sha1, state.mtime_ns)];
        if (left > 0) {
            --left;
            continue;
        }
        QVERIFY2(after.paths_with_digest(state.sha1).empty(), describe("moved without its modification time", path));
        QFAIL(describe("content lost", path).constData());
    }

    for (const auto& [path, state] : after.files()) {
        if (before.has(path) || changes.touched(path)) continue;
        const bool known = !before.paths_with_digest(state.sha1).empty() || changes.wrote_digest(state.sha1);
        QVERIFY2(known, describe("a file whose content was never in the tree (a partial copy?)", path));
    }
}
