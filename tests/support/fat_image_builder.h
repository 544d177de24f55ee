// Blank FAT images made in memory, laid out as the formatting tools lay
// them out: the diskette formats from 160 KB to 2.88 MB, and a FAT16 hard
// disk with a master boot record. For tests and fuzz seeds that must not
// depend on the host's tools; the oracle tests use those tools instead.
#pragma once

#include <cstdint>
#include <vector>

namespace kor::testing {

struct FatGeometry {
    std::uint32_t total_sectors = 0;  // of the volume, 512 bytes each
    std::uint8_t sectors_per_cluster = 1;
    std::uint16_t root_entries = 224;
    std::uint8_t media = 0xF0;
    std::uint16_t sectors_per_track = 18;
    std::uint16_t heads = 2;
    std::uint8_t fat_count = 2;
    std::uint16_t reserved_sectors = 1;
    int fat_bits = 12;
    // First sector of the partition holding the volume; 0: a bare volume.
    std::uint32_t partition_start = 0;
};

// 160, 180, 320, 360, 720, 1200, 1440 or 2880 (other sizes: 1440).
FatGeometry diskette_geometry(unsigned kilobytes);
// A FAT16 volume of `megabytes` (at least 4) in the first partition,
// starting at sector 2048.
FatGeometry hard_disk_geometry(unsigned megabytes);

std::vector<std::uint8_t> make_fat_image(const FatGeometry& geometry);

}  // namespace kor::testing
