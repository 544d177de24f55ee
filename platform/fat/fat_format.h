// The records of a FAT12/FAT16 volume and of a master boot record: named
// offsets and widths, and little-endian field access.
//
// Boot sector (offsets from the volume's first byte; all numbers
// little-endian):
//   0   jump (3)                    3   maker's name (8)
//   11  bytes per sector (u16)      13  sectors per cluster (u8)
//   14  reserved sectors (u16)      16  FAT copies (u8)
//   17  root directory entries (u16)
//   19  total sectors (u16; 0: the u32 at 32 holds them)
//   21  media descriptor (u8)       22  sectors per FAT (u16; 0 on FAT32)
//   24  sectors per track (u16)     26  heads (u16)
//   28  hidden sectors (u32)        32  total sectors (u32)
//   510 0x55 0xAA
// A volume is: the reserved sectors (the boot sector first), the FAT
// copies, the root directory (its entries × 32 bytes, whole sectors), then
// the data area, cluster 2 first. FAT12 or FAT16 is told by the count of
// data clusters alone.
//
// Master boot record (sector 0 of a hard-disk image): four 16-byte
// partition entries from 446 — 0 status, 4 type, 8 first sector (u32, in
// 512-byte sectors), 12 sector count (u32) — and 0x55 0xAA at 510.
//
// Directory entry, 32 bytes:
//   0   name (8, blank-padded; first byte 0x00 ends the directory, 0xE5 marks
//       a deleted entry, 0x05 stands for a name beginning with 0xE5)
//   8   extension (3)      11 attributes        12 case flags (kept as found)
//   13  creation 10 ms     14 creation time     16 creation date
//   18  access date        20 high cluster word (FAT32 only; OS/2 keeps an
//       extended-attribute handle there on FAT16: kept as found)
//   22  write time         24 write date        26 first cluster (u16)
//   28  size (u32)
// Times are hour << 11 | minute << 5 | seconds / 2; dates are
// (year - 1980) << 9 | month << 5 | day, in local time.
// A long-name part has the attributes 0x0F and lies just before its short
// entry (the last part first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kor::fat {

// --- little-endian helpers --------------------------------------------------
// REQUIRES: the span holds at least `at` + width bytes.
inline std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}
inline void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
}

// --- boot sector ------------------------------------------------------------
namespace boot_layout {
constexpr std::size_t size = 512;
constexpr std::size_t bytes_per_sector = 11;     // u16
constexpr std::size_t sectors_per_cluster = 13;  // u8
constexpr std::size_t reserved_sectors = 14;     // u16
constexpr std::size_t fat_count = 16;            // u8
constexpr std::size_t root_entries = 17;         // u16
constexpr std::size_t total_sectors_16 = 19;     // u16
constexpr std::size_t media = 21;                // u8
constexpr std::size_t fat_sectors = 22;          // u16
constexpr std::size_t total_sectors_32 = 32;     // u32
constexpr std::size_t signature = 510;           // 0x55 0xAA
}  // namespace boot_layout

// --- master boot record -------------------------------------------------------
namespace mbr_layout {
constexpr std::size_t partitions = 446;
constexpr std::size_t partition_size = 16;
constexpr std::size_t partition_count = 4;
constexpr std::size_t type = 4;           // u8, within an entry
constexpr std::size_t first_sector = 8;   // u32, within an entry
constexpr std::size_t sector_count = 12;  // u32, within an entry
constexpr std::size_t signature = 510;
constexpr std::uint64_t sector_size = 512;
}  // namespace mbr_layout

// Partition types of a FAT12/FAT16 volume.
constexpr bool is_fat_partition_type(std::uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

// --- directory entry ----------------------------------------------------------
namespace entry_layout {
constexpr std::size_t size = 32;
constexpr std::size_t name = 0;  // 11: 8 name, 3 extension
constexpr std::size_t name_width = 11;
constexpr std::size_t attributes = 11;     // u8
constexpr std::size_t creation_time = 14;  // u16
constexpr std::size_t creation_date = 16;  // u16
constexpr std::size_t access_date = 18;    // u16
constexpr std::size_t write_time = 22;     // u16
constexpr std::size_t write_date = 24;     // u16
constexpr std::size_t first_cluster = 26;  // u16
constexpr std::size_t file_size = 28;      // u32
}  // namespace entry_layout

constexpr std::uint8_t entry_end = 0x00;      // first name byte: no entry here or after
constexpr std::uint8_t entry_deleted = 0xE5;  // first name byte: a free entry
constexpr std::uint8_t entry_e5_stand_in = 0x05;

constexpr std::uint8_t attr_read_only = 0x01;
constexpr std::uint8_t attr_hidden = 0x02;
constexpr std::uint8_t attr_system = 0x04;
constexpr std::uint8_t attr_volume_label = 0x08;
constexpr std::uint8_t attr_directory = 0x10;
constexpr std::uint8_t attr_archive = 0x20;
constexpr std::uint8_t attr_device = 0x40;     // never on a medium; an unusable entry
constexpr std::uint8_t attr_long_name = 0x0F;  // read-only | hidden | system | label

// The largest file a directory entry can describe.
constexpr std::uint64_t max_file_size = 0xFFFFFFFFu;
// Directories are kept within the 65,536 entries that their position
// numbers can reach.
constexpr std::uint32_t max_directory_entries = 65536;

}  // namespace kor::fat
