#include "scan/ReadOrder.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

#include "platform/DiskPlace.h"

namespace velkaro::scan {

namespace {

double median(std::vector<double>& seconds)
{
    const auto middle = seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2);
    std::nth_element(seconds.begin(), middle, seconds.end());
    return *middle;
}

// A hard disk's seek and half a turn take several milliseconds; an SSD answers in a tenth
// of one, a USB stick in about one.
constexpr double seek_seconds = 0.002;
// Within this distance a disk reads on without moving its head far (a track or two).
constexpr std::uint64_t near_bytes = 256 * 1024;
constexpr std::size_t fewest_far_reads = 4;
constexpr std::size_t fewest_near_reads = 2;

}  // namespace

void ReadOrder::sort(std::vector<PlacedFile>& files)
{
    std::sort(files.begin(), files.end(), [](const PlacedFile& a, const PlacedFile& b) {
        return std::tie(a.rank, a.place, a.handle) < std::tie(b.rank, b.place, b.handle);
    });
}

bool ReadOrder::seeks_shown(std::vector<double> far, std::vector<double> near)
{
    if (far.size() < fewest_far_reads) return false;
    const double far_median = median(far);
    if (far_median < seek_seconds) return false;
    // A slow medium without a head (a cheap stick, a disk image on a busy host) is slow
    // everywhere alike.
    return near.size() < fewest_near_reads || far_median >= 2 * median(near);
}

bool ReadOrder::probe_shows_seeks(const TreeWalker::Sample& sample)
{
    struct Probed {
        platform::DiskPlace first;
        const std::string* first_path;
        std::optional<platform::DiskPlace> second;
        const std::string* second_path;
    };
    std::vector<Probed> probed;
    for (const std::vector<std::string>& files : sample.files) {
        if (files.empty()) continue;
        const std::optional<platform::DiskPlace> first = platform::disk_place(files[0]);
        if (!first || !first->from_extent) continue;
        std::optional<platform::DiskPlace> second;
        if (files.size() > 1) second = platform::disk_place(files[1]);
        const bool beside =
            second && second->from_extent && second->volume == first->volume
            && std::max(first->place, second->place) - std::min(first->place, second->place) <= near_bytes;
        probed.push_back(Probed{*first, &files[0], beside ? second : std::nullopt, beside ? &files[1] : nullptr});
    }
    // From the lowest place to the highest, then the second lowest: every read a long jump.
    std::sort(probed.begin(), probed.end(),
              [](const Probed& a, const Probed& b) { return a.first.place < b.first.place; });
    std::vector<double> far;
    std::vector<double> near;
    for (std::size_t low = 0, high = probed.size(); low < high;) {
        const Probed& next = far.size() % 2 == 0 ? probed[low++] : probed[--high];
        const std::optional<double> far_read = platform::uncached_read_seconds(*next.first_path);
        if (!far_read) continue;
        far.push_back(*far_read);
        if (next.second_path == nullptr) continue;
        if (const std::optional<double> near_read = platform::uncached_read_seconds(*next.second_path)) {
            near.push_back(*near_read);
        }
    }
    return seeks_shown(std::move(far), std::move(near));
}

}  // namespace velkaro::scan
