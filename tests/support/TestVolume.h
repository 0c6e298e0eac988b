#pragma once

#include <string>

// A small file system of a given kind, made in an image file and mounted for one test:
// ext4 with inodes of 128 bytes (times in whole seconds) through a loop device, FAT and
// exFAT through their FUSE drivers (fusefat, exfat-fuse), which is how they mount on a
// kernel without its own drivers for them. Needs root and the tools of dosfstools,
// exfatprogs, exfat-fuse, fusefat and e2fsprogs; where a step is refused, refusal() says
// which, for a skip message. Kernel mounts are made in a mount namespace of the test
// process's own (entered before main), so they vanish with it.
class TestVolume {
public:
    enum class Kind { Local, Ext4WholeSeconds, Fat, Exfat };

    // scratch: an empty folder for the image and the mount point. Local: scratch itself.
    TestVolume(Kind kind, const std::string& scratch);
    ~TestVolume();
    TestVolume(const TestVolume&) = delete;
    TestVolume& operator=(const TestVolume&) = delete;

    const std::string& refusal() const { return refusal_; }
    // The folder at the root of the volume.
    const std::string& root() const { return root_; }

private:
    bool run(const std::string& command);

    std::string refusal_;
    std::string root_;
    std::string loop_device_;
    bool mounted_ = false;
};
