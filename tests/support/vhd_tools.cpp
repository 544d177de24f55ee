/*
 * Builds VHD images in memory, converts images with qemu-img and checks a VHD's structure field by
 * field. wrap_in_vhd lays out an image with footer_for, put_be and seal; vhd_structure_report
 * loads a file and, for a dynamic one, passes the offsets of its header and footer to
 * check_blocks. The writing helpers and the checking helpers (be, sum_ok) are separate code and
 * must agree on field offsets and on the checksum rule. vhd_disk_bytes instead reads the disk
 * through the VHD store.
 */
#include "tests/support/vhd_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/fat/vhd_store.h"
#include "tests/support/fat_tools.h"

namespace kor::testing {

namespace {

// Reads n bytes, at most 8, as a big-endian number: 01 02 gives 0x0102. There is no bounds check,
// so callers must compare offsets with the file size first.
std::uint64_t be(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The checksum is the one's complement of the sum of the bytes, leaving out the four that hold it;
// seal reaches the same value by zeroing those four first.
bool sum_ok(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t n, std::size_t sum_at) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        if (i < sum_at || i >= sum_at + 4) sum += b[i];
    }
    return static_cast<std::uint32_t>(~sum) == be(b, sum_at, 4);
}

bool run_qemu_img(const std::vector<std::string>& args) {
    const RunResult r = run_fat_tool("qemu-img", args);
    EXPECT_EQ(r.status, 0) << "qemu-img: " << r.out << r.err;
    return r.status == 0;
}

// Needs a header and footer already found inside the file. Gathers the byte range of every
// structure, then looks for overlaps in one pass at the end.
std::string check_blocks(const std::vector<std::uint8_t>& f, std::uint64_t header, std::uint64_t footer) {
    const std::uint64_t table = be(f, header + 16, 8);
    const std::uint64_t entries = be(f, header + 28, 4);
    const std::uint64_t block = be(f, header + 32, 4);
    const std::uint64_t disk = be(f, footer + 48, 8);
    // Both factors come from 4-byte fields, so their product fits in 64 bits.
    if (block == 0 || entries * block < disk) return "the table does not cover the disk";
    if (table + entries * 4 > footer) return "the table runs outside the file";
    const std::uint64_t bitmap = (block / 512 / 8 + 511) / 512 * 512;
    // Ranges are half-open, so neighbours that merely touch are accepted. The footer copy, the
    // header and the table go in first, so that a block lying over metadata is caught like one
    // lying over another block.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans{{0, 512}, {header, header + 1024},
                                                               {table, table + entries * 4}};
    for (std::uint64_t k = 0; k < entries; ++k) {
        const std::uint64_t entry = be(f, table + 4 * k, 4);
        // All ones marks a block with no storage in the file, so there is nothing to check.
        if (entry == 0xFFFFFFFF) continue;
        const std::uint64_t at = entry * 512;
        if (at + bitmap + block > footer) return "block " + std::to_string(k) + " runs outside the file";
        spans.emplace_back(at, at + bitmap + block);
        for (std::uint64_t s = 0; s < block / 512; ++s) {
            const auto data = f.begin() + static_cast<std::ptrdiff_t>(at + bitmap + s * 512);
            // Bits run from the highest down: sector 10 is in byte 1 under mask 0x20. A set bit
            // over a sector of zeros passes, since only the opposite case would lose data.
            const bool bit = (f[at + s / 8] & (0x80 >> (s % 8))) != 0;
            if (!bit && std::any_of(data, data + 512, [](std::uint8_t b) { return b != 0; })) {
                return "block " + std::to_string(k) + " sector " + std::to_string(s) + " holds data, bit clear";
            }
        }
    }
    std::sort(spans.begin(), spans.end());
    // Sorted by start, any overlap shows up between some pair of neighbours, so comparing each
    // range with the one before it is enough.
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) return "overlapping blocks or metadata";
    }
    return "";
}

void put_be(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}

// Must come after every other field in the range is written, because a later change would make the
// checksum stale.
void seal(std::vector<std::uint8_t>& b, std::size_t from, std::size_t n, std::size_t sum_at) {
    put_be(b, sum_at, 0, 4);
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < from + n; ++i) sum += b[i];
    put_be(b, sum_at, ~sum, 4);
}

std::vector<std::uint8_t> footer_for(std::uint64_t size, bool dynamic) {
    std::vector<std::uint8_t> f(512, 0);
    std::copy_n("conectix", 8, f.begin());
    put_be(f, 8, 2, 4);
    put_be(f, 12, 0x00010000, 4);
    // For a dynamic disk this is the header's offset, directly after the 512-byte footer copy; a
    // fixed disk has no header and holds all ones.
    put_be(f, 16, dynamic ? 512 : ~std::uint64_t{0}, 8);
    put_be(f, 40, size, 8);
    put_be(f, 48, size, 8);
    put_be(f, 60, dynamic ? 3 : 2, 4);
    seal(f, 0, 512, 64);
    return f;
}

}  // namespace

std::vector<std::uint8_t> wrap_in_vhd(const std::vector<std::uint8_t>& raw, bool dynamic, std::uint32_t block_size) {
    const std::vector<std::uint8_t> footer = footer_for(raw.size(), dynamic);
    if (!dynamic) {
        std::vector<std::uint8_t> b = raw;
        b.insert(b.end(), footer.begin(), footer.end());
        return b;
    }
    // Rounds up so that a partial last block gets an entry: 5000 bytes in blocks of 4096 need 2.
    const std::size_t entries = (raw.size() + block_size - 1) / block_size;
    const std::size_t table = 1536;
    const std::size_t bitmap = (block_size / 512 / 8 + 511) / 512 * 512;
    // The table is padded to whole sectors because entries count in sectors: 2 entries take 8
    // bytes, padded to 512, so the first block starts at 2048, sector 4.
    std::vector<std::uint8_t> b(table + (entries * 4 + 511) / 512 * 512, 0);
    std::copy(footer.begin(), footer.end(), b.begin());
    std::copy_n("cxsparse", 8, b.begin() + 512);
    put_be(b, 512 + 8, ~std::uint64_t{0}, 8);
    put_be(b, 512 + 16, table, 8);
    put_be(b, 512 + 24, 0x00010000, 4);
    put_be(b, 512 + 28, entries, 4);
    put_be(b, 512 + 32, block_size, 4);
    seal(b, 512, 1024, 512 + 36);
    for (std::size_t k = 0; k < entries; ++k) {
        const auto from = raw.begin() + static_cast<std::ptrdiff_t>(k * block_size);
        const auto to = raw.begin() + static_cast<std::ptrdiff_t>(std::min(raw.size(), (k + 1) * block_size));
        if (std::all_of(from, to, [](std::uint8_t v) { return v == 0; })) {
            put_be(b, table + 4 * k, 0xFFFFFFFF, 4);
            continue;
        }
        // The block's start is the current end of the image, so the entry must be written before
        // anything is appended.
        put_be(b, table + 4 * k, b.size() / 512, 4);
        b.insert(b.end(), bitmap, 0xFF);
        const std::size_t data = b.size();
        b.insert(b.end(), from, to);
        // Fills a short last block with zeros to full size, which also keeps the next offset on a
        // sector boundary.
        b.resize(data + block_size, 0);
    }
    b.insert(b.end(), footer.begin(), footer.end());
    return b;
}

bool vhd_disk_bytes(const std::string& vhd, std::string* disk) {
    std::unique_ptr<ImageStore> store;
    const std::vector<std::uint8_t> bytes(vhd.begin(), vhd.end());
    if (open_vhd_store(make_memory_store(make_memory_image(bytes), false), &store) != 0) return false;
    disk->assign(static_cast<std::size_t>(store->size()), '\0');
    // By now the string has the disk's size, so a failed lock or read returns false with it
    // already overwritten.
    if (store->lock(false) != 0) return false;
    const int rc = store->read_at(0, disk->data(), disk->size());
    store->unlock();
    return rc == 0;
}

std::string missing_qemu_img() { return fat_tool("qemu-img").empty() ? "qemu-img (qemu-utils) is not installed" : ""; }

bool raw_to_vhd(const std::string& raw, const std::string& vhd, const std::string& subformat) {
    // Without force_size=on, qemu-img may round the size to a disk geometry.
    return run_qemu_img({"convert", "-f", "raw", "-O", "vpc", "-o", "subformat=" + subformat + ",force_size=on", raw,
                         vhd});
}

bool vhd_to_raw(const std::string& vhd, const std::string& raw) {
    return run_qemu_img({"convert", "-f", "vpc", "-O", "raw", vhd, raw});
}

// Returns the first problem found; the order matters, as each check makes the reads after it
// meaningful. A file that cannot be opened reads as empty and is reported as too short.
std::string vhd_structure_report(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 512) return "shorter than a footer";
    const std::uint64_t footer = f.size() - 512;
    if (std::string(f.begin() + static_cast<std::ptrdiff_t>(footer), f.begin() + static_cast<std::ptrdiff_t>(footer) + 8) != "conectix") {
        return "no footer at the end";
    }
    if (!sum_ok(f, footer, 512, footer + 64)) return "footer checksum wrong";
    const std::uint64_t type = be(f, footer + 60, 4);
    // A fixed image is the disk followed by the footer, so the disk size must equal the footer's
    // offset.
    if (type == 2) return be(f, footer + 48, 8) == footer ? "" : "fixed disk size is not the file's";
    if (type != 3) return "neither fixed nor dynamic";
    if (!std::equal(f.begin(), f.begin() + 512, f.begin() + static_cast<std::ptrdiff_t>(footer))) {
        return "the footer copy at the start differs from the footer";
    }
    const std::uint64_t header = be(f, footer + 16, 8);
    if (header + 1024 > footer) return "header outside the file";
    if (std::string(f.begin() + static_cast<std::ptrdiff_t>(header), f.begin() + static_cast<std::ptrdiff_t>(header) + 8) != "cxsparse") {
        return "no dynamic header";
    }
    if (!sum_ok(f, header, 1024, header + 36)) return "header checksum wrong";
    return check_blocks(f, header, footer);
}

}  // namespace kor::testing
