#ifndef _WIN32

#include "platform/KernelFileSystem.h"

#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velkaro::platform::posix {

namespace {

// The types statfs gives for them (linux/magic.h; the kernel keeps configfs's, fusectl's
// and mqueue's to itself).
constexpr std::uint32_t kernel_types[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x958458f6,  // hugetlbfs
};
// devtmpfs is tmpfs (or ramfs) inside and gives their type: only the mount table tells it
// from a tmpfs that holds someone's files.
constexpr std::uint32_t tmpfs_type = 0x01021994;
constexpr std::uint32_t ramfs_type = 0x858458f6;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Whether the mount table lists a devtmpfs on this device: "36 27 0:5 / /dev rw - devtmpfs
// udev rw,...", the device in the third field, the type after the lone "-".
bool devtmpfs_on(dev_t device)
{
    std::FILE* const table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr) return false;
    const std::unique_ptr<std::FILE, FileCloser> closer(table);
    char* line = nullptr;
    std::size_t capacity = 0;
    bool found = false;
    while (!found && ::getline(&line, &capacity, table) > 0) {
        unsigned int major_number = 0;
        unsigned int minor_number = 0;
        const char* const separator = std::strstr(line, " - ");
        found = separator != nullptr && std::sscanf(line, "%*s %*s %u:%u", &major_number, &minor_number) == 2
                && major_number == major(device) && minor_number == minor(device)
                && std::strncmp(separator + 3, "devtmpfs ", 9) == 0;
    }
    std::free(line);
    return found;
}

}  // namespace

bool on_kernel_file_system(int folder_fd, dev_t device)
{
    struct statfs about {};
    if (::fstatfs(folder_fd, &about) != 0) return false;
    const auto type = static_cast<std::uint32_t>(about.f_type);
    for (const std::uint32_t kernel_type : kernel_types) {
        if (type == kernel_type) return true;
    }
    return (type == tmpfs_type || type == ramfs_type) && devtmpfs_on(device);
}

}  // namespace velkaro::platform::posix

#endif
