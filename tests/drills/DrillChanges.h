#pragma once

#include <QByteArray>

#include <set>
#include <string>

// What a drill did to the tree itself: the paths it deleted, rewrote, replaced or added,
// and the contents it wrote. Those changes are the drill's own doing, so the invariant
// check does not hold them against the tool. Not thread-safe: a helper thread keeps its
// own and merges it once it has been joined.
class DrillChanges {
public:
    void removed(const std::string& path) { paths_.insert(path); }
    // Replaced by something other than a regular file, such as a folder.
    void replaced(const std::string& path) { paths_.insert(path); }
    // Created or rewritten with this content.
    void wrote(const std::string& path, const QByteArray& content);

    void merge(const DrillChanges& other);

    bool touched(const std::string& path) const { return paths_.count(path) != 0; }
    bool wrote_digest(const QByteArray& sha1) const { return digests_.count(sha1) != 0; }

    static QByteArray sha1_of(const QByteArray& content);

private:
    std::set<std::string> paths_;
    std::set<QByteArray> digests_;
};
