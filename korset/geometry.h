// How much of an application a volume holds, counted the way a FAT diskette
// spends its space: every file and every folder takes whole clusters (an
// empty file only its directory entry), a folder's entries are 32 bytes
// each with "." and ".." among them, and the root directory has a fixed
// area of its own that costs no clusters.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kor::korset {

// The space a volume offers to a set: `room` bytes, in clusters of
// `cluster` bytes (room is a whole number of clusters).
struct VolumeRoom {
    std::uint64_t room = 0;
    std::uint32_t cluster = 512;
};

// The smallest and largest --size accepted.
constexpr std::uint64_t min_volume_size = 16 * 1024;
constexpr std::uint64_t max_volume_size = 32 * 1024 * 1024;

// "N" bytes or "Nk" / "NK" kibibytes ("1440k" is 1,474,560 bytes). False
// for anything else, or a figure outside min_volume_size..max_volume_size.
bool parse_size(std::string_view text, std::uint64_t* bytes);

// What a blank diskette of `bytes` bytes offers: the data area of the
// 360 KB and 720 KB formats (2-sector clusters, 112 root entries) for those
// sizes; for any other size a FAT12 layout of 512-byte sectors, one reserved
// sector, two FATs and 224 root entries, with the smallest cluster that
// keeps the count within 4,084 clusters (which gives the 1.2 MB, 1.44 MB and
// 2.88 MB formats exactly). REQUIRES: bytes within the --size limits.
VolumeRoom blank_diskette_room(std::uint64_t bytes);

// The cluster a folder volume is counted in without --size: what most host
// file systems use (the real free space is what limits there). An image is
// counted in its own (drive_cluster).
constexpr std::uint32_t folder_cluster = 4096;

std::uint64_t clusters_for(std::uint64_t bytes, std::uint32_t cluster);
// Clusters of a folder holding `entries` entries besides "." and "..".
std::uint64_t folder_clusters(std::size_t entries, std::uint32_t cluster);

// What the application takes on one volume: its folder, the folders below
// it and the clusters of its files.
struct VolumeUsage {
    // Folder (upper-case path inside the application folder, "" for the
    // application folder itself) -> its entries besides "." and "..".
    std::map<std::string, std::size_t> folders{{"", 0}};
    std::uint64_t file_clusters = 0;

    // Counts a file of `bytes` bytes at `name` ("X._ST", "SUB\X._ST"),
    // with any folder on its way that is not counted yet.
    void add_file(std::string_view name, std::uint64_t bytes, std::uint32_t cluster);
    std::uint64_t bytes(std::uint32_t cluster) const;
};

}  // namespace kor::korset
