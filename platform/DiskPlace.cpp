#include "platform/DiskPlace.h"

#include <cstring>

namespace velkaro::platform {

namespace {

template <typename Number>
Number number_at(const unsigned char* bytes, std::size_t offset)
{
    Number number{};
    std::memcpy(&number, bytes + offset, sizeof number);
    return number;
}

}  // namespace

std::optional<std::uint64_t> first_cluster(const unsigned char* answer, std::size_t bytes)
{
    // DWORD ExtentCount, padding, LARGE_INTEGER StartingVcn, then Extents[]: NextVcn, Lcn.
    constexpr std::size_t first_lcn = 24;
    if (answer == nullptr || bytes < first_lcn + 8 || number_at<std::uint32_t>(answer, 0) == 0) return std::nullopt;
    const auto lcn = number_at<std::int64_t>(answer, first_lcn);
    if (lcn < 0) return std::nullopt;
    return static_cast<std::uint64_t>(lcn);
}

std::optional<bool> incurs_seek_penalty(const unsigned char* answer, std::size_t bytes)
{
    // DWORD Version, DWORD Size, BOOLEAN IncursSeekPenalty.
    constexpr std::size_t penalty = 8;
    if (answer == nullptr || bytes <= penalty || number_at<std::uint32_t>(answer, 4) <= penalty) return std::nullopt;
    return answer[penalty] != 0;
}

bool is_network_file_system(std::uint32_t statfs_type, std::string_view mount_type)
{
    if (!mount_type.empty()) {
        for (const std::string_view share : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "afs", "glusterfs",
                                             "davfs", "ncpfs", "coda", "fuse", "virtiofs"}) {
            if (mount_type == share) return true;
        }
        return mount_type.rfind("fuse.", 0) == 0;  // fuse.sshfs, fuse.rclone...; fuseblk is local
    }
    // Without the mount table, the types linux/magic.h gives them; FUSE's covers fuseblk too,
    // which cannot be told apart then: a share is the safer guess, it keeps today's reading.
    for (const std::uint32_t share :
         {0x6969u, 0xFF534D42u, 0xFE534D42u, 0x517Bu, 0x01021997u, 0x00C36400u, 0x5346414Fu, 0x65735546u}) {
        if (statfs_type == share) return true;
    }
    return false;
}

}  // namespace velkaro::platform
