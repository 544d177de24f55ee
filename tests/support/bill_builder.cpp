/*
 * Turns a BillSpec into the bytes of a bill and works out what a rewrite of those bytes should
 * give. build_bill makes the objects one by one, notes where each starts in both the directory and
 * the BuiltBill, and puts the header in front at the end. expected_rewrite depends on those noted
 * offsets, so it needs the BuiltBill and the spec it came from as a pair. Numbers are stored low
 * byte first through the set_ functions, which throw when a position lies outside the bytes.
 */
#include "tests/support/bill_builder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kor::testing {

namespace {

constexpr std::size_t header_size = 160;
constexpr std::size_t entry_size = 32;
constexpr std::size_t visual_size = 32;
constexpr std::size_t record_size = 128;
constexpr std::size_t list_index_size = 32 + 16384;
constexpr std::size_t path_header_size = 80;
constexpr std::size_t path_area_size = 350;
// The offset list starts at byte 24 of the table, so 28 offsets of 2 bytes end at 80, exactly
// where the string area begins.
constexpr std::size_t max_offsets = 28;

// Filler for uninterpreted bytes: depends on the position so that a moved
// byte shows, and never a blank or NUL so that it is not mistaken for padding.
std::uint8_t filler(std::size_t position) { return static_cast<std::uint8_t>(0x41 + (position * 7) % 26); }

// The string must already have its full size, as nothing here grows it or checks the range.
// Positions count from the start of the string passed in, so the pattern starts again in each
// object.
void fill(std::string& bytes, std::size_t from, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        bytes[from + k] = static_cast<char>(filler(from + k));
    }
}

// Writes exactly `width` bytes, cutting longer text, so a field cannot spill into its neighbour.
void put_text(std::string& bytes, std::size_t at, std::size_t width, const std::string& text, char pad) {
    for (std::size_t k = 0; k < width; ++k) {
        bytes[at + k] = k < text.size() ? text[k] : pad;
    }
}

std::string make_header(const BillSpec& spec, std::size_t entry_count) {
    std::string bytes(header_size, '\0');
    fill(bytes, 0, header_size);
    put_text(bytes, 0, 8, std::string("+K+O+R+\0", 8), '\0');
    // An explicit count changes only this field; the directory keeps its real number of entries,
    // which is how a test gets counts that disagree with it.
    set_u16(bytes, 20, spec.walk_count.value_or(static_cast<std::uint16_t>(entry_count)));
    set_u16(bytes, 22, spec.scan_count.value_or(static_cast<std::uint16_t>(entry_count)));
    // At most 123 characters from offset 36 leave byte 159, the last of the header, for the NUL.
    const std::string path = spec.own_path.substr(0, 123);
    put_text(bytes, 36, path.size() + 1, path, '\0');
    return bytes;
}

std::string make_visual(const VisualSpec& visual) {
    std::string bytes(visual_size + record_size * visual.records.size(), '\0');
    fill(bytes, 0, bytes.size());
    put_text(bytes, 0, 7, visual.id, '\0');
    set_u16(bytes, 16, visual.record_count.value_or(static_cast<std::uint16_t>(visual.records.size())));
    for (std::size_t k = 0; k < visual.records.size(); ++k) {
        // Record 1 starts at 32 + 128 = 160, so its kind is at 168 and its name at 176. Bytes 0 to
        // 5 and 80 to 127 of a record keep the filler.
        const std::size_t r = visual_size + record_size * k;
        put_text(bytes, r + 6, 2, visual.records[k].flag, ' ');
        put_text(bytes, r + 8, 8, visual.records[k].kind, ' ');
        put_text(bytes, r + 16, 64, visual.records[k].name, ' ');
    }
    return bytes;
}

// Joins the strings and notes the running size after each one. The default strings take 11, 7 and
// 9 bytes with their NULs, so the offsets are 11, 18 and 27 and the used length is 27.
std::string make_path_table(const PathTableSpec& spec) {
    std::string bytes(path_header_size + path_area_size, '\0');
    fill(bytes, 0, bytes.size());
    std::string area;
    std::vector<std::uint16_t> ends;
    for (const std::string& s : spec.strings) {
        area += s;
        area += '\0';
        ends.push_back(static_cast<std::uint16_t>(area.size()));
    }
    // Must come before the writes below: a 29th offset would land in the string area, and a longer
    // area would be copied past the end of the table. The spec's capacity is not compared, so a
    // table can claim less room than it uses.
    if (area.size() > path_area_size || ends.size() > max_offsets) {
        throw std::invalid_argument("path table strings do not fit");
    }
    // Holds the index of the last string, not the number of strings: 2 for three strings, and 0
    // for one string or none.
    set_u16(bytes, 16, static_cast<std::uint16_t>(ends.empty() ? 0 : ends.size() - 1));
    set_u16(bytes, 18, static_cast<std::uint16_t>(area.size()));
    set_u16(bytes, 20, spec.capacity);
    for (std::size_t k = 0; k < ends.size(); ++k) {
        set_u16(bytes, 24 + 2 * k, ends[k]);
    }
    std::copy(area.begin(), area.end(), bytes.begin() + path_header_size);
    return bytes;
}

std::uint16_t type_of(const BillEntry& entry) {
    switch (entry.kind) {
        case BillEntry::Kind::visual: return 0x0600;
        case BillEntry::Kind::list_index: return 0x0601;
        case BillEntry::Kind::path_table: return 0x0602;
        case BillEntry::Kind::other: return entry.type;
        case BillEntry::Kind::empty: return 0;
    }
    return 0;
}

// Returns the bytes of one object and records `at`, its offset in the whole bill. When a visual or
// the path table is listed twice, the later position replaces the earlier one. An index beyond the
// spec's visuals throws, and an empty entry yields no bytes.
std::string make_object(const BillSpec& spec, const BillEntry& entry, std::size_t at, BuiltBill& built) {
    switch (entry.kind) {
        case BillEntry::Kind::visual:
            built.visual_offsets.at(entry.visual) = at;
            return make_visual(spec.visuals.at(entry.visual));
        case BillEntry::Kind::list_index: {
            built.list_index_offset = at;
            std::string bytes(list_index_size, '\0');
            fill(bytes, 0, bytes.size());
            return bytes;
        }
        case BillEntry::Kind::path_table:
            built.path_table_offset = at;
            return make_path_table(spec.path_table);
        case BillEntry::Kind::other: {
            std::string bytes(spec.other_size, '\0');
            fill(bytes, 0, bytes.size());
            return bytes;
        }
        case BillEntry::Kind::empty: break;
    }
    return {};
}

}  // namespace

std::vector<BillEntry> default_entries(const BillSpec& spec) {
    std::vector<BillEntry> entries;
    for (std::size_t v = 0; v < spec.visuals.size(); ++v) {
        entries.push_back({BillEntry::Kind::visual, v, 0});
    }
    entries.push_back({BillEntry::Kind::list_index, 0, 0});
    entries.push_back({BillEntry::Kind::path_table, 0, 0});
    return entries;
}

BuiltBill build_bill(const BillSpec& spec) {
    const std::vector<BillEntry> entries = spec.entries.empty() ? default_entries(spec) : spec.entries;
    BuiltBill built;
    // Sized before the loop because make_object fills the slots by index.
    built.visual_offsets.assign(spec.visuals.size(), 0);
    std::string directory(entry_size * entries.size(), '\0');
    fill(directory, 0, directory.size());
    std::string objects;
    const std::size_t objects_start = header_size + directory.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Taken before the object is appended, so it is the object's first byte. With one visual
        // of 2 records and the default entries, objects start at 160 + 3 * 32 = 256; the visual
        // takes 288 bytes, which puts the list index at 544 and the path table at 16960.
        const std::size_t at = entries[i].kind == BillEntry::Kind::empty ? 0 : objects_start + objects.size();
        objects += make_object(spec, entries[i], at, built);
        built.entry_offsets.push_back(at);
        set_u16(directory, entry_size * i, type_of(entries[i]));
        set_u32(directory, entry_size * i + 20, static_cast<std::uint32_t>(at));
    }
    built.bytes = make_header(spec, entries.size()) + directory + objects;
    return built;
}

VisualSpec story_visual(std::size_t count) {
    VisualSpec visual;
    for (std::size_t k = 0; k < count; ++k) {
        std::string name = "S";  // appended, not "S" + ...: gcc 12 warns falsely on that (-Wrestrict)
        name += std::to_string(k);
        visual.records.push_back({"F", "STORY", name});
    }
    return visual;
}

// Edits a copy of the built bytes without changing their length. `own` must fit the header with
// its NUL, and the new strings must fit the 350-byte area; a rewrite that overflows is not
// modelled here.
std::string expected_rewrite(const BuiltBill& built, const BillSpec& spec, const std::string& own,
                             const std::string& locator) {
    std::string bytes = built.bytes;
    bytes.replace(36, own.size() + 1, own + '\0');
    const std::size_t table = built.path_table_offset;
    // Offset 0 is the size of the old first string with its NUL. Replacing CMYAPP.!ap by CAPP.!ap
    // gives 8 + 1 - 11 = -2, so the used length goes from 27 to 25 and the offsets from 11, 18, 27
    // to 9, 16, 25.
    const int difference = static_cast<int>(locator.size()) + 1 - get_u16(bytes, table + 24);
    std::string strings = locator + '\0';
    for (std::size_t k = 1; k < spec.path_table.strings.size(); ++k) {
        strings += spec.path_table.strings[k] + '\0';
    }
    bytes.replace(table + path_header_size, strings.size(), strings);
    // The byte after the used strings travels with them while it stays
    // inside the 350-byte area.
    const int used = get_u16(bytes, table + 18);
    if (used < 350 && used + difference < 350) {
        // Read from the built bytes, since a longer locator has already pushed the strings over
        // this position in the copy.
        bytes.at(table + path_header_size + used + difference) = built.bytes.at(table + path_header_size + used);
    }
    set_u16(bytes, table + 18, static_cast<std::uint16_t>(used + difference));
    // The bound is inclusive because the field holds the last index.
    for (std::size_t k = 0; k <= get_u16(bytes, table + 16); ++k) {
        set_u16(bytes, table + 24 + 2 * k, static_cast<std::uint16_t>(get_u16(bytes, table + 24 + 2 * k) + difference));
    }
    return bytes;
}

void set_byte(std::string& bytes, std::size_t at, std::uint8_t value) { bytes.at(at) = static_cast<char>(value); }

void set_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
    set_byte(bytes, at, static_cast<std::uint8_t>(value & 0xFF));
    set_byte(bytes, at + 1, static_cast<std::uint8_t>(value >> 8));
}

void set_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    set_u16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    set_u16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// The casts to unsigned bytes matter where char is signed: a low byte of 0x80 or more would
// otherwise extend its sign over the high byte.
std::uint16_t get_u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                      (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8));
}

void write_bill_file(const std::string& host_path, const std::string& bytes) {
    const std::filesystem::path path(host_path);
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open is still in a failed state here, so this one test covers the
    // open as well as the write.
    if (!out) {
        throw std::runtime_error("cannot write " + host_path);
    }
}

}  // namespace kor::testing
