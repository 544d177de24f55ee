/*
 * Works out in clusters what a diskette offers and what an application takes. blank_diskette_room
 * derives the data area from a size that parse_size has accepted. On the other side, VolumeUsage
 * gathers files and folders through add_file, and bytes() turns them into a total that can be set
 * against that room. The cluster size is passed in on each call and not stored, so one VolumeUsage
 * must be given the same value throughout.
 */
#include "korset/geometry.h"

#include <algorithm>
#include <array>

#include "common/ascii.h"

namespace kor::korset {

namespace {

constexpr std::uint32_t sector = 512;
constexpr std::uint32_t entry_bytes = 32;
constexpr std::uint64_t fat12_max_clusters = 4084;

// The two formats whose layout the generic rule does not give.
struct Format {
    std::uint64_t bytes;
    std::uint32_t sectors_per_cluster;
    std::uint32_t root_entries;
};
constexpr std::array<Format, 2> own_formats{{
    {360 * 1024, 2, 112},
    {720 * 1024, 2, 112},
}};

// Zero gives zero, so an empty file takes no cluster; b must not be zero.
std::uint64_t div_up(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Data clusters of a FAT12 volume of `sectors` sectors.
std::uint64_t fat12_clusters(std::uint64_t sectors, std::uint32_t per_cluster, std::uint32_t root_entries) {
    // The reserved sector plus the root directory: 112 entries of 32 bytes fill 7 sectors, which
    // makes 8.
    const std::uint64_t fixed = 1 + div_up(std::uint64_t{root_entries} * entry_bytes, sector);
    // The values are unsigned, so this test and the one below keep the subtractions from wrapping
    // on a tiny volume.
    if (sectors <= fixed + 2) return 0;
    // Each cluster costs one and a half bytes in each of the two FATs; size
    // the FATs for the clusters there would be without them, which is what
    // formatters do.
    const std::uint64_t rough = (sectors - fixed) / per_cluster;
    // The 2 added stands for the two reserved entries at the start of a FAT. For 360k, 720 sectors
    // less 8 give 356 rough clusters, 358 * 3 = 1,074 over 1,024 rounds up to 2 sectors per FAT,
    // and (720 - 8 - 4) / 2 leaves 354 clusters.
    const std::uint64_t fat_sectors = div_up((rough + 2) * 3, 2 * sector);
    if (sectors <= fixed + 2 * fat_sectors) return 0;
    return (sectors - fixed - 2 * fat_sectors) / per_cluster;
}

}  // namespace

bool parse_size(std::string_view text, std::uint64_t* bytes) {
    std::uint64_t unit = 1;
    if (!text.empty() && upper_ascii(text.back()) == 'K') {
        unit = 1024;
        text.remove_suffix(1);
    }
    // Twelve digits times 1,024 still fit in 64 bits, so neither the loop nor the multiplication
    // can overflow before the range is tested.
    if (text.empty() || text.size() > 12) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    value *= unit;
    if (value < min_volume_size || value > max_volume_size) return false;
    *bytes = value;
    return true;
}

VolumeRoom blank_diskette_room(std::uint64_t bytes) {
    const std::uint64_t sectors = bytes / sector;
    for (const Format& format : own_formats) {
        if (format.bytes == bytes) {
            const std::uint32_t cluster = format.sectors_per_cluster * sector;
            return {fat12_clusters(sectors, format.sectors_per_cluster, format.root_entries) * cluster, cluster};
        }
    }
    // Doubles until the count fits: 1440k has 2,847 clusters at one sector each, while 2880k would
    // have 5,711 and so moves to two sectors and 2,863 clusters.
    std::uint32_t per_cluster = 1;
    while (per_cluster < 64 && fat12_clusters(sectors, per_cluster, 224) > fat12_max_clusters) per_cluster *= 2;
    const std::uint32_t cluster = per_cluster * sector;
    return {fat12_clusters(sectors, per_cluster, 224) * cluster, cluster};
}

std::uint64_t clusters_for(std::uint64_t bytes, std::uint32_t cluster) { return div_up(bytes, cluster); }

// With 512-byte clusters, 14 entries and the two dot entries fill one cluster exactly; a fifteenth
// needs a second.
std::uint64_t folder_clusters(std::size_t entries, std::uint32_t cluster) {
    return std::max<std::uint64_t>(1, div_up((entries + 2) * std::uint64_t{entry_bytes}, cluster));
}

void VolumeUsage::add_file(std::string_view name, std::uint64_t bytes, std::uint32_t cluster) {
    std::string folder;
    std::size_t start = 0;
    for (std::size_t sep = name.find_first_of("\\/"); sep != std::string_view::npos;
         sep = name.find_first_of("\\/", start)) {
        // Upper case makes "sub\X" and "SUB\Y" share one folder, as names on a FAT volume do.
        const std::string component = upper_ascii(name.substr(start, sep - start));
        start = sep + 1;
        if (component.empty() || component == ".") continue;
        const std::string inner = folder.empty() ? component : folder + "\\" + component;
        if (folders.find(inner) == folders.end()) {
            ++folders[folder];  // the new folder's entry in its parent
            folders[inner] = 0;
        }
        folder = inner;
    }
    // The file's own entry in the folder that holds it. Adding the same name twice counts it
    // twice.
    ++folders[folder];
    file_clusters += clusters_for(bytes, cluster);
}

std::uint64_t VolumeUsage::bytes(std::uint32_t cluster) const {
    std::uint64_t clusters = file_clusters;
    // Folders are costed here and not in add_file, because their entry counts grow with each file.
    // A single 600-byte file with 512-byte clusters gives 2 clusters plus 1 for the application
    // folder, 1,536 bytes.
    for (const auto& [path, entries] : folders) clusters += folder_clusters(entries, cluster);
    return clusters * cluster;
}

}  // namespace kor::korset
