/*
 * Converts between the raw bytes of a bill and the values the programs use, entirely in memory.
 * Numbers are put together and taken apart byte by byte, so neither the host's byte order nor
 * alignment matters. Text in list records passes through read_field, and the file name is then cut
 * from the trimmed name. The setters change just the bytes of their own field, so uninterpreted
 * bytes around it survive a rewrite.
 */
#include "bill/bill_format.h"

#include <algorithm>
#include <cstring>

namespace kor::bill {

// The low byte comes first: 34 12 (hex) reads as 0x1234. The index is not checked here.
std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[at + k] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
    }
}

bool signature_ok(const BomHeader& header) {
    return std::equal(bill_signature.begin(), bill_signature.end(), header.bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The cast is what makes large counts negative: 0xFFFF becomes -1.
std::int16_t walk_count(const BomHeader& header) {
    return static_cast<std::int16_t>(get_u16(header.bytes, header_layout::walk_count));
}

std::uint16_t scan_count(const BomHeader& header) { return get_u16(header.bytes, header_layout::scan_count); }

std::string own_path(const BomHeader& header) {
    const auto* start = header.bytes.data() + header_layout::own_path;
    const auto* end = start + header_layout::own_path_width;
    // Without a NUL the search stops at `end`, so the path is then all 124 bytes and never runs
    // past the header.
    const auto* nul = std::find(start, end, std::uint8_t{0});
    return std::string(start, nul);
}

bool set_own_path(BomHeader& header, std::string_view path) {
    // The added 1 is the NUL's place: 123 characters fit, 124 do not. A NUL inside the path would
    // make own_path read back a shorter one.
    if (path.size() + 1 > header_layout::own_path_width || path.find('\0') != std::string_view::npos) {
        return false;
    }
    auto* start = header.bytes.data() + header_layout::own_path;
    std::memcpy(start, path.data(), path.size());
    start[path.size()] = 0;
    return true;
}

BomDirEntry decode_dir_entry(std::span<const std::uint8_t, dir_entry_layout::size> bytes) {
    return BomDirEntry{get_u16(bytes, dir_entry_layout::type), get_u32(bytes, dir_entry_layout::data_offset)};
}

VisualRecord decode_visual(std::span<const std::uint8_t, visual_layout::size> bytes) {
    VisualRecord visual;
    // Copied by width, with its padding, because is_list_visual compares the trailing blanks too.
    visual.id.assign(reinterpret_cast<const char*>(bytes.data()) + visual_layout::id, visual_layout::id_width);
    visual.record_count = static_cast<std::int16_t>(get_u16(bytes, visual_layout::record_count));
    return visual;
}

bool is_list_visual(const VisualRecord& visual) { return visual.id == list_visual_id; }

std::string read_field(std::span<const std::uint8_t> field) {
    if (field.empty()) {
        return {};
    }
    // Trailing bytes below 33 as signed chars go; the first byte always stays.
    // Fields are mostly blank-padded: blanks go eight at a time first.
    std::size_t keep = field.size();
    constexpr std::uint64_t eight_blanks = 0x2020202020202020u;
    // Stops while the first byte is still out of reach. A field of 64 blanks goes down to 8 in
    // seven rounds, and the byte loop below takes it to 1. memcpy is used because the field need
    // not be aligned, and eight equal bytes compare alike in either byte order.
    for (std::uint64_t word = 0; keep > 1 + sizeof word; keep -= sizeof word) {
        std::memcpy(&word, field.data() + keep - sizeof word, sizeof word);
        if (word != eight_blanks) break;
    }
    // The signed cast makes bytes 128 to 255 negative, so they are cut along with blanks and
    // control characters.
    while (keep > 1 && static_cast<std::int8_t>(field[keep - 1]) < 33) {
        --keep;
    }
    const auto* start = field.data();
    // Searched after the trimming and within the kept bytes only: "AB", NUL, "CD" and two blanks
    // is first cut to five bytes, then ends at the NUL as "AB".
    const auto* nul = std::find(start, start + keep, std::uint8_t{0});
    return std::string(start, nul);
}

// Text without white space comes back whole. A blank name field, which read_field returns as one
// blank, gives an empty file name.
std::string cut_at_white_space(std::string_view text) {
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };  // \t \n \v \f \r
    return std::string(text.begin(), std::find_if(text.begin(), text.end(), white));
}

ListRecord decode_list_record(std::span<const std::uint8_t, list_record_layout::size> bytes) {
    namespace L = list_record_layout;
    // Built in place: a record is decoded for every file of a bill.
    ListRecord record{read_field(bytes.subspan(L::flag, L::flag_width)),
                      read_field(bytes.subspan(L::kind, L::kind_width)),
                      read_field(bytes.subspan(L::name, L::name_width)), {}};
    // Set afterwards because it is cut from the finished `name`, which itself keeps any text
    // behind the blank.
    record.file_name = cut_at_white_space(record.name);
    return record;
}

// A flag field starting with a NUL reads as empty and so marks no member.
bool is_member_record(const ListRecord& record) { return !record.flag.empty() && record.flag[0] == 'F'; }

std::uint16_t last_offset_index(const PathTable& table) {
    return get_u16(table.header, path_table_layout::last_offset_index);
}

std::uint16_t used_length(const PathTable& table) { return get_u16(table.header, path_table_layout::used_length); }

std::uint16_t capacity(const PathTable& table) { return get_u16(table.header, path_table_layout::capacity); }

// Entry k lies at 24 + 2k, so k = 27 uses bytes 78 and 79, the last of the header. k is not
// checked.
std::uint16_t offset_entry(const PathTable& table, std::size_t k) {
    return get_u16(table.header, path_table_layout::offset_list + 2 * k);
}

void set_offset_entry(PathTable& table, std::size_t k, std::uint16_t value) {
    put_u16(table.header, path_table_layout::offset_list + 2 * k, value);
}

void set_used_length(PathTable& table, std::uint16_t value) {
    put_u16(table.header, path_table_layout::used_length, value);
}

// An area without a NUL yields all 350 bytes.
std::string first_string(const PathTable& table) {
    const auto* start = table.area.data();
    const auto* nul = std::find(start, start + table.area.size(), std::uint8_t{0});
    return std::string(start, nul);
}

}  // namespace kor::bill
