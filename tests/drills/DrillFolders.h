#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

// One drill's folders in a fresh temporary folder: the tree to scan, the working
// directory (made current, so the report lands there) and the backup root, whose folder
// "bak" the window is given for every group's backups. Everything goes when the object does, also paths
// beyond the system's length limit and folders closed to everyone.
class DrillFolders {
public:
    DrillFolders();
    ~DrillFolders();
    DrillFolders(const DrillFolders&) = delete;
    DrillFolders& operator=(const DrillFolders&) = delete;

    bool valid() const { return valid_; }

    std::string root() const { return root_; }
    std::string tree() const { return root_ + "/tree"; }
    std::string cwd() const { return root_ + "/cwd"; }
    std::string backup_root() const { return root_ + "/backup"; }
    std::string bak() const { return backup_root() + "/bak"; }
    std::string report() const { return cwd() + "/qv.xlsx"; }
    // Where every file a drill must not lose lies: the tree and the backup folders.
    std::vector<std::string> watched() const { return {tree(), backup_root()}; }

private:
    QTemporaryDir dir_;
    std::string root_;
    bool valid_ = false;
};
