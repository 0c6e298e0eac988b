/*
 * Ties the process's current directory to the life of the folders: the constructor moves into cwd,
 * and the destructor steps out again before it removes anything.
 */
#include "DrillFolders.h"

#include <QDir>

#include "DrillFiles.h"

DrillFolders::DrillFolders() : dir_(QDir::tempPath() + "/velkaro-drill-XXXXXX")
{
    // root_ stays empty here, which tells the destructor there is nothing to remove.
    if (!dir_.isValid()) return;
    root_ = dir_.path().toStdString();
    const QDir root(dir_.path());
    valid_ = root.mkdir("tree") && root.mkdir("cwd") && root.mkdir("backup")
             && QDir::setCurrent(QString::fromStdString(cwd()));
}

DrillFolders::~DrillFolders()
{
    if (root_.empty()) return;
    QDir::setCurrent(QDir::tempPath());  // not left standing in a folder that is gone
    drill::remove_tree(root_);
}
