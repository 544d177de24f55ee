// The bill-of-materials file: record layouts, little-endian field access and
// the decoding of the records that the transfer programs read.
//
// Byte map (all numbers little-endian, offsets absolute in the file):
//   0        BomHeader, 160 bytes
//   160+32*i BomDirEntry i, 32 bytes
//   anywhere the object an entry's data offset points at: a VisualRecord
//            (32 bytes) followed by its ListRecords (128 bytes each), a
//            ListIndex (32 + 16384 bytes) or a PathTable (80 + 350 bytes).
// Records are kept as raw bytes so that the bytes nobody interprets travel
// unchanged; fields are read and written through the helpers below, never
// by casting a struct over the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kor::bill {

// --- little-endian helpers --------------------------------------------------
// REQUIRES: the span holds at least `at` + width bytes.
std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at);
void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value);
void put_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value);

// --- BomHeader ----------------------------------------------------------------
namespace header_layout {
constexpr std::size_t size = 160;
constexpr std::size_t signature = 0;      // 8: "+K+O+R+" and a NUL
constexpr std::size_t signature_width = 8;
constexpr std::size_t walk_count = 20;    // u16, compared as signed
constexpr std::size_t scan_count = 22;    // u16, unsigned
constexpr std::size_t own_path = 36;      // up to 124, NUL-terminated
constexpr std::size_t own_path_width = 124;
}  // namespace header_layout

inline constexpr std::string_view bill_signature{"+K+O+R+\0", 8};

struct BomHeader {
    std::array<std::uint8_t, header_layout::size> bytes{};
};

// True when the first eight bytes are exactly "+K+O+R+" and a NUL (case counts).
bool signature_ok(const BomHeader& header);
// The walk's count taken as signed: 0 or above 32767 (negative) visits nothing.
std::int16_t walk_count(const BomHeader& header);
std::uint16_t scan_count(const BomHeader& header);
// The recorded path: the bytes at offset 36 up to the first NUL (at most 124).
std::string own_path(const BomHeader& header);
// Writes `path` and its NUL at offset 36; the bytes after the NUL keep their
// values. Returns false and changes nothing when path and NUL do not fit the
// 124 bytes or the path holds a NUL.
bool set_own_path(BomHeader& header, std::string_view path);

// --- BomDirEntry --------------------------------------------------------------
namespace dir_entry_layout {
constexpr std::size_t size = 32;
constexpr std::size_t first = 160;        // position of entry 0
constexpr std::size_t type = 0;           // u16
constexpr std::size_t data_offset = 20;   // u32
}  // namespace dir_entry_layout

constexpr std::uint16_t type_empty = 0x0000;
constexpr std::uint16_t type_visual = 0x0600;
constexpr std::uint16_t type_list_index = 0x0601;
constexpr std::uint16_t type_path_table = 0x0602;

struct BomDirEntry {
    std::uint16_t type = 0;
    std::uint32_t data_offset = 0;
};

BomDirEntry decode_dir_entry(std::span<const std::uint8_t, dir_entry_layout::size> bytes);
// File position of entry i, without any 16-bit cut (the readers apply their
// own reach to it).
constexpr std::uint32_t dir_entry_position(std::uint32_t i) {
    return static_cast<std::uint32_t>(dir_entry_layout::first + dir_entry_layout::size * i);
}

// --- VisualRecord -------------------------------------------------------------
namespace visual_layout {
constexpr std::size_t size = 32;
constexpr std::size_t id = 0;             // 7 bytes, "APLL   " for a list
constexpr std::size_t id_width = 7;
constexpr std::size_t record_count = 16;  // u16, compared as signed
}  // namespace visual_layout

inline constexpr std::string_view list_visual_id{"APLL   "};

struct VisualRecord {
    std::string id;                 // the 7 raw bytes
    std::int16_t record_count = 0;  // negative counts as no records
};

VisualRecord decode_visual(std::span<const std::uint8_t, visual_layout::size> bytes);
// True only for the id "APLL   " exactly (case counts).
bool is_list_visual(const VisualRecord& visual);

// --- ListRecord ---------------------------------------------------------------
namespace list_record_layout {
constexpr std::size_t size = 128;
constexpr std::size_t flag = 6;
constexpr std::size_t flag_width = 2;
constexpr std::size_t kind = 8;
constexpr std::size_t kind_width = 8;
constexpr std::size_t name = 16;
constexpr std::size_t name_width = 64;
}  // namespace list_record_layout

// Fields read by the field-reading rule (read_field).
struct ListRecord {
    std::string flag;       // "F..." marks a member of the application
    std::string kind;       // "STORY", "story", "DOSPGM", ...
    std::string name;       // the name field as read
    std::string file_name;  // `name` cut at its first white-space character
};

ListRecord decode_list_record(std::span<const std::uint8_t, list_record_layout::size> bytes);
// The field-reading rule: the n bytes as a NUL-terminated text of at most n
// characters, after trailing bytes whose value as a signed 8-bit number is
// below 33 have been cut, the first byte excepted (a field of blanks reads
// as one blank). The text ends at the first NUL.
std::string read_field(std::span<const std::uint8_t> field);
// The text up to its first blank, tab, line feed, vertical tab, form feed or
// carriage return.
std::string cut_at_white_space(std::string_view text);
// True when the record's flag begins with an upper-case "F".
bool is_member_record(const ListRecord& record);

// --- ListIndex ------------------------------------------------------------------
namespace list_index_layout {
constexpr std::size_t header_size = 32;
constexpr std::size_t table_size = 16384;
constexpr std::size_t size = header_size + table_size;
}  // namespace list_index_layout

// Read in full and never written back; its contents are not interpreted.
struct ListIndex {
    std::array<std::uint8_t, list_index_layout::header_size> header{};
    std::array<std::uint8_t, list_index_layout::table_size> table{};
};

// --- PathTable ------------------------------------------------------------------
namespace path_table_layout {
constexpr std::size_t header_size = 80;
constexpr std::size_t area_size = 350;
constexpr std::size_t size = header_size + area_size;
constexpr std::size_t last_offset_index = 16;  // u16: the list has this + 1 entries
constexpr std::size_t used_length = 18;        // u16
constexpr std::size_t capacity = 20;           // u16, at most 350
constexpr std::size_t offset_list = 24;        // u16 each, up to the header's end
constexpr std::size_t max_offsets = (header_size - offset_list) / 2;  // 28
}  // namespace path_table_layout

struct PathTable {
    std::array<std::uint8_t, path_table_layout::header_size> header{};
    std::array<std::uint8_t, path_table_layout::area_size> area{};
};

std::uint16_t last_offset_index(const PathTable& table);
std::uint16_t used_length(const PathTable& table);
std::uint16_t capacity(const PathTable& table);
// REQUIRES: k < path_table_layout::max_offsets.
std::uint16_t offset_entry(const PathTable& table, std::size_t k);
void set_offset_entry(PathTable& table, std::size_t k, std::uint16_t value);
void set_used_length(PathTable& table, std::uint16_t value);
// The first string of the area (the application locator), up to its NUL or
// the area's end.
std::string first_string(const PathTable& table);

}  // namespace kor::bill
