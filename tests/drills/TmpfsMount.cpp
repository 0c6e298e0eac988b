/*
 * Mounts a tmpfs on a given folder and detaches it again, but only once the process has a mount
 * namespace of its own. One refusal text shared by the whole process links the steps: it starts
 * non-empty, entering the namespace clears it, and while it holds anything the constructor copies
 * it as its own error instead of mounting. So the namespace must be entered before the first
 * object is built.
 */
#include "TmpfsMount.h"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

QString namespace_refusal = QStringLiteral("the private mount namespace was never entered");

QString system_text(const char* call, int error_number)
{
    return QString("%1: %2").arg(call, QString::fromLocal8Bit(std::strerror(error_number)));
}

// mount(2) takes the file-system-specific options as data and the generic ones as flags.
unsigned long flags_from(const QString& options, QByteArray& data)
{
    // "ro,size=64k" gives MS_RDONLY and the data "size=64k"; "rw" goes into neither, because it is
    // simply the absence of MS_RDONLY.
    unsigned long flags = 0;
    QStringList rest;
    for (const QString& option : options.split(',', Qt::SkipEmptyParts)) {
        if (option == "ro") {
            flags |= MS_RDONLY;
        } else if (option != "rw") {
            rest << option;
        }
    }
    data = rest.join(',').toLatin1();
    return flags;
}

}  // namespace

void TmpfsMount::enter_private_namespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        namespace_refusal = system_text("unshare(CLONE_NEWNS)", errno);
        return;
    }
    // Without this, mounts below a shared mount would still show up outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        namespace_refusal = system_text("making / private", errno);
        return;
    }
    namespace_refusal.clear();
}

QString TmpfsMount::refusal()
{
    return namespace_refusal;
}

TmpfsMount::TmpfsMount(const QString& where, const QString& options) : where_(where)
{
    if (!namespace_refusal.isEmpty()) {
        error_ = namespace_refusal;
        return;
    }
    QByteArray data;
    const unsigned long flags = flags_from(options, data);
    if (::mount("tmpfs", QFile::encodeName(where_).constData(), "tmpfs", flags | MS_NOSUID | MS_NODEV, data.constData())
        != 0) {
        error_ = system_text("mount -t tmpfs", errno);
    }
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH takes the mount out of the tree at once even while files on it are open, where a
    // plain unmount would fail as busy.
    if (mounted()) ::umount2(QFile::encodeName(where_).constData(), MNT_DETACH);
}

bool TmpfsMount::remount(const QString& options)
{
    QByteArray data;
    const unsigned long flags = flags_from(options, data);
    return ::mount(nullptr, QFile::encodeName(where_).constData(), nullptr, flags | MS_REMOUNT | MS_NOSUID | MS_NODEV,
                   data.constData())
           == 0;
}
