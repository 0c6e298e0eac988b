#pragma once

#include <QString>

// A small tmpfs for one drill: a full disk, a read-only folder or a second volume on
// demand. Mounts are made only inside a mount namespace of the test process's own, so
// they vanish with the process and the machine's own mounts are never touched.
class TmpfsMount {
public:
    // To be called first thing in main: a process that has started threads can no longer
    // leave its mount namespace. Never fails; a refusal is kept for refusal().
    static void enter_private_namespace();
    // Empty when drills may mount; otherwise the reason they may not, for a skip message.
    static QString refusal();

    // options as for mount -o, e.g. "size=256k" or "ro,size=64k".
    TmpfsMount(const QString& where, const QString& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    // Changes the options of the mounted file system, e.g. to "ro" and back to "rw".
    bool remount(const QString& options);

private:
    QString where_;
    QString error_;
};
