// Building bills of materials in memory for tests, fuzz seeds and
// benchmarks, from a readable description; and editing single fields of a
// built bill to make it corrupt.
//
// Layout of a built bill: the 160-byte header, the directory (one 32-byte
// entry per BillEntry, in order), then the objects in directory order, each
// right after the previous one. Bytes that the format leaves uninterpreted
// are filled with a position-dependent pattern, so that a test comparing
// whole files notices any byte that moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::testing {

struct ListSpec {
    std::string flag = "F";   // padded with blanks to 2
    std::string kind = "STORY";  // padded with blanks to 8
    std::string name;         // padded with blanks to 64 (cut if longer)
};

struct VisualSpec {
    std::string id = "APLL   ";  // 7 bytes, NUL-padded if shorter
    std::vector<ListSpec> records;
    std::optional<std::uint16_t> record_count;  // default: records.size()
};

struct PathTableSpec {
    // The strings of the area; the first is the locator. The offset list
    // gets one entry per string: entry k is where string k ends (with its
    // NUL), so entry 0 is the first string's size.
    std::vector<std::string> strings = {"CMYAPP.!ap", "\\MEDIA", "\\STORIES"};
    std::uint16_t capacity = 350;
};

struct BillEntry {
    enum class Kind { visual, list_index, path_table, other, empty };
    Kind kind = Kind::empty;
    std::size_t visual = 0;    // Kind::visual: index into BillSpec::visuals
    std::uint16_t type = 0;    // Kind::other: the entry's type (an object of
                               // other_size bytes is laid out for it)
};

struct BillSpec {
    std::string own_path = "C:\\MYAPP.!ap\\MYAPP._bm";
    std::vector<VisualSpec> visuals;
    PathTableSpec path_table;
    // Empty: every visual in order, then the list index, then the path table.
    std::vector<BillEntry> entries;
    std::optional<std::uint16_t> walk_count;  // default: number of entries
    std::optional<std::uint16_t> scan_count;  // default: number of entries
    std::size_t other_size = 64;
};

struct BuiltBill {
    std::string bytes;
    std::vector<std::size_t> entry_offsets;   // data offset of each entry (0 for empty)
    std::vector<std::size_t> visual_offsets;  // per BillSpec::visuals entry, 0 if not placed
    std::size_t list_index_offset = 0;        // 0 when there is none
    std::size_t path_table_offset = 0;        // 0 when there is none
};

BuiltBill build_bill(const BillSpec& spec);
// The usual directory of a bill, as build_bill lays it out when `entries` is empty.
std::vector<BillEntry> default_entries(const BillSpec& spec);

// A visual with `count` member story records "S0", "S1", ... (for sizes).
VisualSpec story_visual(std::size_t count);

// The bytes a correct rewrite makes of `built` (built from `spec`): `own`
// and its NUL at header offset 36, `locator` in place of the first path-table
// string with the other strings after it, used length and offsets moved by
// the difference; every other byte as built. An oracle written apart from
// the rewrite itself.
std::string expected_rewrite(const BuiltBill& built, const BillSpec& spec, const std::string& own,
                             const std::string& locator);

// Field edits on built bytes (little-endian). REQUIRES: inside the bytes.
void set_byte(std::string& bytes, std::size_t at, std::uint8_t value);
void set_u16(std::string& bytes, std::size_t at, std::uint16_t value);
void set_u32(std::string& bytes, std::size_t at, std::uint32_t value);
std::uint16_t get_u16(const std::string& bytes, std::size_t at);

// Writes the bytes to a host path (parents made), replacing any file there.
void write_bill_file(const std::string& host_path, const std::string& bytes);

}  // namespace kor::testing
