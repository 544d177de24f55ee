/*
 * Builds blank FAT12 and FAT16 volumes as byte vectors in memory. A caller takes a geometry from
 * one of the two makers or fills in its own; make_fat_image then sizes the vector, works out the
 * FAT length, writes the boot sector and starts each FAT copy. A volume that starts past sector 0
 * also gets a partition table there. The rest stays zero, which reads as free clusters and an
 * empty root directory.
 */
#include "tests/support/fat_image_builder.h"

#include "platform/fat/fat_format.h"

namespace kor::testing {

namespace {

using namespace kor::fat;

constexpr std::uint32_t sector = 512;

// Finds a FAT length that covers its own volume: a longer FAT leaves fewer clusters to describe,
// so the guess grows until it suffices. For 1440 KB, one sector leaves 2863 clusters, which need
// 9; with 9 there are 2847, which still need 9. The volume must be larger than its reserved
// sectors, FATs and root directory, since the subtraction is unsigned.
std::uint32_t fat_sectors_for(const FatGeometry& g) {
    const std::uint32_t root = (g.root_entries * 32u + sector - 1) / sector;
    std::uint32_t fat = 1;
    while (true) {
        const std::uint32_t meta = g.reserved_sectors + g.fat_count * fat + root;
        const std::uint32_t clusters = (g.total_sectors - meta) / g.sectors_per_cluster;
        // Two entries at the front belong to no cluster, hence the + 2; the + 7 rounds a half-used
        // byte of FAT12 up.
        const std::uint32_t bytes = ((clusters + 2) * static_cast<std::uint32_t>(g.fat_bits) + 7) / 8;
        const std::uint32_t need = (bytes + sector - 1) / sector;
        if (need <= fat) return fat;
        fat = need;
    }
}

void write_boot_sector(std::span<std::uint8_t> boot, const FatGeometry& g, std::uint32_t fat_sectors) {
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    const char maker[] = "KORTEST ";
    for (int i = 0; i < 8; ++i) boot[3 + i] = static_cast<std::uint8_t>(maker[i]);
    put_u16(boot, boot_layout::bytes_per_sector, sector);
    boot[boot_layout::sectors_per_cluster] = g.sectors_per_cluster;
    put_u16(boot, boot_layout::reserved_sectors, g.reserved_sectors);
    boot[boot_layout::fat_count] = g.fat_count;
    put_u16(boot, boot_layout::root_entries, g.root_entries);
    // The 16-bit field ends at 65535 sectors; a larger volume leaves it zero and uses the 32-bit
    // one, so 32 MB (65536 sectors) already does.
    if (g.total_sectors < 65536) {
        put_u16(boot, boot_layout::total_sectors_16, static_cast<std::uint16_t>(g.total_sectors));
    } else {
        put_u32(boot, boot_layout::total_sectors_32, g.total_sectors);
    }
    boot[boot_layout::media] = g.media;
    put_u16(boot, boot_layout::fat_sectors, static_cast<std::uint16_t>(fat_sectors));
    put_u16(boot, 24, g.sectors_per_track);
    put_u16(boot, 26, g.heads);
    put_u32(boot, 28, g.partition_start);
    boot[38] = 0x29;  // extended signature: serial, label and type follow
    put_u32(boot, 39, 0x1234ABCD);
    const char tail[] = "NO NAME    FAT1?   ";
    for (int i = 0; i < 19; ++i) boot[43 + i] = static_cast<std::uint8_t>(tail[i]);
    // The question mark in tail is its byte 15, which lands on 43 + 15 = 58.
    boot[58] = g.fat_bits == 12 ? '2' : '6';
    boot[boot_layout::signature] = 0x55;
    boot[boot_layout::signature + 1] = 0xAA;
}

void write_partition_table(std::span<std::uint8_t> mbr, const FatGeometry& g) {
    const std::size_t at = mbr_layout::partitions;
    mbr[at] = 0x80;
    mbr[at + mbr_layout::type] = g.total_sectors < 65536 ? 0x04 : 0x06;
    put_u32(mbr, at + mbr_layout::first_sector, g.partition_start);
    put_u32(mbr, at + mbr_layout::sector_count, g.total_sectors);
    mbr[mbr_layout::signature] = 0x55;
    mbr[mbr_layout::signature + 1] = 0xAA;
}

}  // namespace

FatGeometry diskette_geometry(unsigned kilobytes) {
    struct Row {
        unsigned kb;
        std::uint32_t sectors;
        std::uint8_t spc;
        std::uint16_t root;
        std::uint8_t media;
        std::uint16_t spt, heads;
    };
    static const Row rows[] = {
        {160, 320, 1, 64, 0xFE, 8, 1},    {180, 360, 1, 64, 0xFC, 9, 1},    {320, 640, 2, 112, 0xFF, 8, 2},
        {360, 720, 2, 112, 0xFD, 9, 2},   {720, 1440, 2, 112, 0xF9, 9, 2},  {1200, 2400, 1, 224, 0xF9, 15, 2},
        {1440, 2880, 1, 224, 0xF0, 18, 2}, {2880, 5760, 2, 240, 0xF0, 36, 2},
    };
    // Row 6 is 1440 KB, kept when no row matches.
    const Row* row = &rows[6];
    for (const Row& r : rows) {
        if (r.kb == kilobytes) row = &r;
    }
    FatGeometry g;
    g.total_sectors = row->sectors;
    g.sectors_per_cluster = row->spc;
    g.root_entries = row->root;
    g.media = row->media;
    g.sectors_per_track = row->spt;
    g.heads = row->heads;
    return g;
}

FatGeometry hard_disk_geometry(unsigned megabytes) {
    FatGeometry g;
    g.total_sectors = megabytes * 2048;
    g.sectors_per_cluster = megabytes <= 16 ? 4 : megabytes <= 128 ? 8 : 32;
    g.root_entries = 512;
    g.media = 0xF8;
    g.sectors_per_track = 63;
    g.heads = 16;
    g.reserved_sectors = 4;
    g.fat_bits = 16;
    g.partition_start = 2048;
    return g;
}

std::vector<std::uint8_t> make_fat_image(const FatGeometry& g) {
    const std::uint64_t volume_at = std::uint64_t{g.partition_start} * sector;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(volume_at + std::uint64_t{g.total_sectors} * sector), 0);
    const std::uint32_t fat_sectors = fat_sectors_for(g);
    std::span<std::uint8_t> volume(image.data() + volume_at, image.size() - volume_at);
    write_boot_sector(volume, g, fat_sectors);
    for (std::uint32_t copy = 0; copy < g.fat_count; ++copy) {
        // The first two entries hold the media byte and then ones: three bytes in FAT12, four in
        // FAT16.
        std::uint8_t* fat = volume.data() + (g.reserved_sectors + copy * fat_sectors) * sector;
        fat[0] = g.media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
        if (g.fat_bits == 16) fat[3] = 0xFF;
    }
    if (g.partition_start != 0) write_partition_table(image, g);
    return image;
}

}  // namespace kor::testing
