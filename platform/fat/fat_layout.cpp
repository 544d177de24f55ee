/*
 * Turns the first sector of an image into a FatLayout whose figures have been checked against each
 * other and against the image's size. find_fat_layout tries sector 0 as a boot sector, and only
 * when parse_boot_sector refuses it are the same bytes read as a partition table. Parsing has a
 * fixed order: raw fields, then figures_plausible, then settle_clusters, whose divisions rely on
 * the ranges checked before it. The caller's `out` is written only on success.
 */
#include "platform/fat/fat_layout.h"

#include <array>

#include "platform/core/errors.h"
#include "platform/fat/fat_format.h"

namespace kor::fat {

namespace {

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool media_ok(std::uint8_t media) { return media == 0xF0 || media >= 0xF8; }

// Rounds up to whole sectors: 112 entries of 32 bytes are 3584 bytes, which is 7 sectors of 512. A
// bytes_per_sector of 0 must have been refused before this divides by it.
std::uint32_t root_sectors(const FatLayout& l) {
    return static_cast<std::uint32_t>((l.root_bytes() + l.bytes_per_sector - 1) / l.bytes_per_sector);
}

// Everything before the data area, in sectors (at most about 2^26).
std::uint64_t meta_sectors(const FatLayout& l) {
    return std::uint64_t{l.reserved_sectors} + std::uint64_t{l.fat_count} * l.fat_sectors + root_sectors(l);
}

bool figures_plausible(const FatLayout& l, std::uint8_t media) {
    return power_of_two(l.bytes_per_sector) && l.bytes_per_sector >= 512 && l.bytes_per_sector <= 4096 &&
           power_of_two(l.sectors_per_cluster) && l.cluster_bytes() <= 65536 && l.reserved_sectors >= 1 &&
           l.fat_count >= 1 && l.fat_count <= 4 && l.root_entries >= 1 && l.fat_sectors >= 1 &&
           l.total_sectors >= 1 && media_ok(media);
}

// Counts the clusters and tells FAT12 from FAT16; false for FAT32 counts or
// a FAT that cannot hold an entry for every cluster.
bool settle_clusters(FatLayout& l) {
    const std::uint64_t meta = meta_sectors(l);
    // Both sides are unsigned, so without this test the subtraction below would wrap to a huge
    // cluster count.
    if (meta >= l.total_sectors) return false;
    const std::uint64_t clusters = (l.total_sectors - meta) / l.sectors_per_cluster;
    if (clusters < 1 || clusters >= 65525) return false;
    l.cluster_count = static_cast<std::uint32_t>(clusters);
    l.fat_bits = clusters < 4085 ? 12 : 16;
    const std::uint64_t entries = l.fat_bytes() * 8 / static_cast<std::uint64_t>(l.fat_bits);
    // Entries 0 and 1 of a FAT belong to no cluster, hence the 2. With 354 clusters a FAT12 needs
    // 356 entries, and two sectors of 512 bytes hold 8192 / 12 = 682.
    return entries >= clusters + 2;
}

bool volume_fits(const FatLayout& l, std::uint64_t room) {
    const std::uint64_t bytes = std::uint64_t{l.total_sectors} * l.bytes_per_sector;
    return bytes <= room;
}

int layout_from_partition(ImageStore& store, std::span<const std::uint8_t> mbr, FatLayout* out) {
    if (mbr[mbr_layout::signature] != 0x55 || mbr[mbr_layout::signature + 1] != 0xAA) return err_not_ready;
    for (std::size_t i = 0; i < mbr_layout::partition_count; ++i) {
        const std::size_t at = mbr_layout::partitions + i * mbr_layout::partition_size;
        // The first entry of a FAT type decides: when its volume fails a check below, later
        // entries are not tried.
        if (!is_fat_partition_type(mbr[at + mbr_layout::type])) continue;
        const std::uint64_t first = get_u32(mbr, at + mbr_layout::first_sector);
        const std::uint64_t count = get_u32(mbr, at + mbr_layout::sector_count);
        const std::uint64_t offset = first * mbr_layout::sector_size;
        const std::uint64_t length = count * mbr_layout::sector_size;
        std::array<std::uint8_t, boot_layout::size> boot{};
        // Sector 0 is the partition table itself, so no volume can start there. Testing the offset
        // against the image's size also keeps store.size() - offset below from wrapping.
        if (first == 0 || offset >= store.size() || store.read_at(offset, boot.data(), boot.size()) != 0) {
            return err_not_ready;
        }
        FatLayout l;
        if (!parse_boot_sector(boot, &l) || !volume_fits(l, length) || !volume_fits(l, store.size() - offset)) {
            return err_not_ready;
        }
        l.volume_offset = offset;
        l.partitioned = true;
        *out = l;
        return 0;
    }
    return err_not_ready;
}

}  // namespace

std::uint64_t FatLayout::data_offset() const { return volume_offset + meta_sectors(*this) * bytes_per_sector; }

bool parse_boot_sector(std::span<const std::uint8_t> sector, FatLayout* out) {
    if (sector.size() < boot_layout::size) return false;
    FatLayout l;
    l.bytes_per_sector = get_u16(sector, boot_layout::bytes_per_sector);
    l.sectors_per_cluster = sector[boot_layout::sectors_per_cluster];
    l.reserved_sectors = get_u16(sector, boot_layout::reserved_sectors);
    l.fat_count = sector[boot_layout::fat_count];
    l.root_entries = get_u16(sector, boot_layout::root_entries);
    const std::uint32_t total16 = get_u16(sector, boot_layout::total_sectors_16);
    // The 32-bit total counts only when the 16-bit one is 0.
    l.total_sectors = total16 != 0 ? total16 : get_u32(sector, boot_layout::total_sectors_32);
    l.fat_sectors = get_u16(sector, boot_layout::fat_sectors);
    if (!figures_plausible(l, sector[boot_layout::media]) || !settle_clusters(l)) return false;
    *out = l;
    return true;
}

int find_fat_layout(ImageStore& store, FatLayout* out) {
    std::array<std::uint8_t, boot_layout::size> first{};
    if (store.size() < first.size() || store.read_at(0, first.data(), first.size()) != 0) return err_not_ready;
    FatLayout l;
    if (parse_boot_sector(first, &l)) {
        // A valid boot sector whose volume runs past the image's end is a final failure; the
        // partition table is not tried after it.
        if (!volume_fits(l, store.size())) return err_not_ready;
        *out = l;
        return 0;
    }
    return layout_from_partition(store, first, out);
}

}  // namespace kor::fat
