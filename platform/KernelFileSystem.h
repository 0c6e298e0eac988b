#pragma once

// Tells the kernel's own file systems from those that hold files. Internal to the POSIX
// side of the platform layer.

#ifndef _WIN32

#include <sys/types.h>

namespace velkaro::platform::posix {

// Whether the folder open as folder_fd, on the device st_dev, lies on one of the kernel's
// own file systems (proc, sysfs, devtmpfs, devpts, cgroup, cgroup2, debugfs, tracefs,
// securityfs, pstore, bpf, configfs, fusectl, mqueue, hugetlbfs). Decided by the mounted
// file system's type; where the system cannot say, the folder counts as an ordinary one.
bool on_kernel_file_system(int folder_fd, dev_t device);

}  // namespace velkaro::platform::posix

#endif
