#pragma once

// What this process has read, to tell whether a file was read at all.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace velkaro::test {

// Bytes this process's read calls have returned so far (Linux), all its threads included.
inline std::uint64_t bytes_read_so_far()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

}  // namespace velkaro::test
