/*
 * Builds a small file system with shell tools and mounts it below the caller's scratch folder. The
 * constructor works through image, format and mount, and a failed command ends it with the reason
 * in refusal_, so a caller looks at refusal() before using root(). The destructor undoes whatever
 * mounted_ and loop_device_ record.
 */
#include "tests/support/TestVolume.h"

#include <sched.h>
#include <sys/mount.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// Before main, while the process has a single thread: a mount namespace can be left only then.
const std::string namespace_refusal = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // A new namespace can still share mount events with its parent; making the whole tree private
    // keeps the test's mounts out of it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making / private: ") + std::strerror(errno);
    }
    return std::string();
}();

std::string in_quotes(const std::string& text)
{
    return "'" + text + "'";
}

}  // namespace

bool TestVolume::run(const std::string& command)
{
    // Only exit status zero counts as success. Tool output is dropped, so refusal_ keeps the whole
    // command instead.
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    refusal_ = "refused: " + command;
    return false;
}

TestVolume::TestVolume(Kind kind, const std::string& scratch)
{
    // mounted_ and loop_device_ stay unset here, so the destructor leaves the folder alone.
    if (kind == Kind::Local) {
        root_ = scratch;
        return;
    }
    const std::string image = scratch + "/volume.img";
    root_ = scratch + "/mounted";
    std::filesystem::create_directories(root_);
    if (!run("truncate -s 16M " + in_quotes(image))) return;
    switch (kind) {
    case Kind::Local: break;
    case Kind::Ext4WholeSeconds:
        if (!namespace_refusal.empty()) {
            refusal_ = namespace_refusal;
            return;
        }
        mounted_ = run("mkfs.ext4 -q -F -I 128 " + in_quotes(image))
                   && run("mount -o loop " + in_quotes(image) + " " + in_quotes(root_));
        break;
    case Kind::Fat:
        mounted_ =
            run("mkfs.vfat " + in_quotes(image)) && run("fusefat -o rw+ " + in_quotes(image) + " " + in_quotes(root_));
        break;
    case Kind::Exfat: {
        if (!run("mkfs.exfat " + in_quotes(image))) return;
        // exfat-fuse takes a block device only.
        const std::unique_ptr<FILE, int (*)(FILE*)> losetup(
            ::popen(("losetup -f --show " + in_quotes(image) + " 2>/dev/null").c_str(), "r"), ::pclose);
        std::array<char, 256> line{};
        if (losetup && std::fgets(line.data(), line.size(), losetup.get()) != nullptr) {
            // losetup prints the device it chose and a line break, which must go before the name
            // is quoted into later commands.
            loop_device_ = line.data();
            while (!loop_device_.empty() && loop_device_.back() == '\n') loop_device_.pop_back();
        }
        if (loop_device_.empty()) {
            refusal_ = "refused: losetup -f --show " + image;
            return;
        }
        mounted_ = run("mount.exfat-fuse " + in_quotes(loop_device_) + " " + in_quotes(root_));
        break;
    }
    }
}

TestVolume::~TestVolume()
{
    // Unmounting comes first, as the loop device is in use until then.
    if (mounted_) std::system(("umount " + in_quotes(root_) + " >/dev/null 2>&1").c_str());
    if (!loop_device_.empty()) std::system(("losetup -d " + in_quotes(loop_device_) + " >/dev/null 2>&1").c_str());
}
