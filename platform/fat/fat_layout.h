// Where a FAT12/FAT16 volume lies in an image and how it is laid out: the
// boot sector's parameter block, found at offset 0 (a bare volume, every
// diskette) or in the first FAT partition of a master boot record.
#pragma once

#include <cstdint>
#include <span>

#include "platform/fat/image_store.h"

namespace kor::fat {

struct FatLayout {
    std::uint64_t volume_offset = 0;  // bytes from the image's start to the boot sector
    bool partitioned = false;         // found through a partition table
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t fat_count = 0;
    std::uint32_t fat_sectors = 0;  // of one copy
    std::uint32_t root_entries = 0;
    std::uint32_t total_sectors = 0;
    std::uint32_t cluster_count = 0;  // data clusters, numbered 2 .. cluster_count + 1
    int fat_bits = 0;                 // 12 or 16

    std::uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
    std::uint64_t fat_bytes() const { return std::uint64_t{fat_sectors} * bytes_per_sector; }
    std::uint64_t fat_offset(std::uint32_t copy) const {
        return volume_offset + std::uint64_t{reserved_sectors} * bytes_per_sector + copy * fat_bytes();
    }
    std::uint64_t root_offset() const { return fat_offset(fat_count); }
    std::uint64_t root_bytes() const { return std::uint64_t{root_entries} * 32; }
    std::uint64_t data_offset() const;
    // REQUIRES: 2 <= cluster <= cluster_count + 1.
    std::uint64_t cluster_offset(std::uint32_t cluster) const {
        return data_offset() + std::uint64_t{cluster - 2} * cluster_bytes();
    }
    bool operator==(const FatLayout&) const = default;
};

// Reads the parameter block of a boot sector (at least 512 bytes) into
// `out`, with volume_offset 0. False when it is not a FAT12/FAT16 volume
// that can be trusted: an impossible figure, FAT32, a FAT too small for its
// clusters, or nothing left for data.
bool parse_boot_sector(std::span<const std::uint8_t> sector, FatLayout* out);

// Finds the volume in `store`: a boot sector at offset 0, else the first
// primary partition of a FAT type. The whole volume must lie inside the
// image (and inside its partition). 0, or 2823 when there is none to trust
// or the image cannot be read.
int find_fat_layout(ImageStore& store, FatLayout* out);

}  // namespace kor::fat
