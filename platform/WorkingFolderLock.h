#pragma once

#include <string>

#include "platform/Expected.h"

namespace velkaro::platform {

// Keeps a second scan or cleaning run out of a working folder while one is under way: the
// report and the journals there belong to one run at a time, and two cleaning runs of one
// report would each move files the other still counts as in place.
// The lock is the operating system's own, tied to the folder, and ends with the process
// however it ends: no lock file is ever left behind to go stale.
class WorkingFolderLock {
public:
    // Takes the lock of the folder without waiting. Held by anyone else, even another lock
    // of this process: an error with ErrorCode::Busy.
    static Expected<WorkingFolderLock> take(const std::string& folder);

    WorkingFolderLock(WorkingFolderLock&& other) noexcept;
    WorkingFolderLock& operator=(WorkingFolderLock&& other) noexcept;
    WorkingFolderLock(const WorkingFolderLock&) = delete;
    WorkingFolderLock& operator=(const WorkingFolderLock&) = delete;
    ~WorkingFolderLock();  // gives the lock up

private:
#ifdef _WIN32
    explicit WorkingFolderLock(void* mutex) : mutex_(mutex) {}
    void release();
    void* mutex_ = nullptr;  // the named mutex's handle
#else
    explicit WorkingFolderLock(int folder) : folder_(folder) {}
    void release();
    int folder_ = -1;  // the folder's descriptor, which holds the lock
#endif
};

}  // namespace velkaro::platform
