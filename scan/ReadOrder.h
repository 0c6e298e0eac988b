#pragma once

#include <cstdint>
#include <vector>

#include "scan/TreeWalker.h"

namespace velkaro::scan {

// How a scan reads the files of a disk whose reads pay for seeks: each in the order of
// its place on the disk, so that the head sweeps across it once instead of jumping between
// the files of twenty workers.
class ReadOrder {
public:
    // One file of the scan, 16 bytes: a million of them take 16 MB.
    struct PlacedFile {
        std::uint64_t place = 0;   // platform::DiskPlace's, within its rank
        std::uint32_t handle = 0;  // the file's index among the scan's files
        // Files without an extent (by inode number) come first, then those with one, then
        // the rest: on another volume, or not placed (the worker's own read tells why).
        enum Rank : std::uint8_t { ByRecord, ByExtent, Elsewhere };
        Rank rank = Elsewhere;
        // Whether the reader reads it ahead: not where the fingerprint cache knows its digest,
        // nor anything of rank Elsewhere.
        bool read_ahead = false;
    };

    // In reading order: by rank, then place, then the walk's order.
    static void sort(std::vector<PlacedFile>& files);

    // Whether the seconds of uncached reads show a disk that pays for seeks: reads after a
    // jump across the disk (far) take milliseconds, and clearly longer than reads of a file
    // right beside the one read last (near), where there are enough of those to tell. Too
    // few far reads tell nothing: no.
    static bool seeks_shown(std::vector<double> far, std::vector<double> near);

    // Reads the first block of a few files of the sample past the system's cache, jumping
    // from one end of the disk to the other and, where a folder's second file lies right
    // beside its first, also that one; and decides as seeks_shown does.
    static bool probe_shows_seeks(const TreeWalker::Sample& sample);

    // The sample size for the probe: a second or so on a hard disk.
    static constexpr std::size_t probe_folders = 16;
};

}  // namespace velkaro::scan
