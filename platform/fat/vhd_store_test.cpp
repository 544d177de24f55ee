// VHD images: disks that qemu-img made are read and written by the driver
// and read back by qemu-img and the FAT tools; the structure stays valid;
// a block is added in an order a crash cannot break; damaged VHDs are
// refused.
#include "platform/fat/vhd_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "platform/fat/fat_volume.h"
#include "platform/fat/image_mount.h"
#include "platform/posix/posix_internal.h"
#include "tests/support/fat_tools.h"
#include "tests/support/vhd_tools.h"
#include "tests/support/volume_walk.h"

namespace kor {
namespace {

using testing::ToolImage;
using testing::volume_path;

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// gives an empty string, not an error.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The i / 251 term breaks the 256-byte cycle of i * 131: with seed 1, byte 0 is 7, byte 256 is 8
// and byte 512 is 9. The whole repeats only after 251 * 256 = 64256 bytes, which is no multiple of
// 512, so a sector that lands in its neighbour's place shows up in a comparison.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return s;
}

// The ASSERTs end only this helper: after a failure the calling test runs on, with the failure
// recorded under the DOS path. The result of close is checked like that of the write.
void put_file(Volume& v, const std::string& dos, const std::string& bytes) {
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(v.open(volume_path(dos), OpenHow::write, 0666, &file), 0) << dos;
    std::size_t put = 0;
    ASSERT_EQ(file->write(bytes.data(), bytes.size(), &put), 0) << dos;
    ASSERT_EQ(file->close(), 0) << dos;
}

// For each subformat the image goes from mtools through qemu-img to the driver and all the way
// back, so the driver's view is checked against tools that share none of its code.
TEST(VhdOracle, QemuImgAndTheFatToolsReadWhatTheDriverWrote) {
    const std::string missing = testing::missing_fat_tools() + testing::missing_qemu_img();
    if (!missing.empty()) GTEST_SKIP() << missing;
    for (const char* subformat : {"fixed", "dynamic"}) {
        SCOPED_TRACE(subformat);
        auto raw = ToolImage::hard_disk(16);
        raw->mcopy_in("BEFORE.TXT", "made by mtools", "::/", 1000000000);
        const std::string vhd = raw->dir.path + "/disk.vhd";
        ASSERT_TRUE(testing::raw_to_vhd(raw->path, vhd, subformat));
        // The last 512 bytes, taken before the driver first opens the image, for the comparison at
        // the end.
        const std::string footer_before = file_bytes(vhd).substr(file_bytes(vhd).size() - 512);
        // The expected contents of the volume, kept in step with each change below. The two large
        // sizes are no multiple of a sector: 70001 is 136 * 512 + 369, so the last sector is only
        // partly filled.
        std::map<std::string, std::string> files{{"BEFORE.TXT", "made by mtools"},
                                                 {"BIG.DAT", pattern(3 * 1024 * 1024 + 7, 1)},
                                                 {"SUB\\SMALL.TXT", "small"},
                                                 {"SUB\\ODD.DAT", pattern(70001, 2)}};
        {
            // This scope ends before the file is examined from outside, so the volume is gone by
            // then. The volume is declared after the host and the open images and is therefore
            // destroyed before them.
            Host host = posix_host();
            OpenImages open;
            std::unique_ptr<Volume> v;
            ASSERT_EQ(mount_image_volume(host, vhd, open, &v), 0);
            EXPECT_EQ(v->removable(), 0);
            // Walked before the first change, this shows that the driver reads what mtools wrote
            // and not just its own output.
            EXPECT_EQ(testing::walk_volume(*v).files, (std::map<std::string, std::string>{{"BEFORE.TXT", "made by mtools"}}));
            // The directory has to exist before the loop puts files beneath it.
            ASSERT_EQ(v->make_dir(volume_path("SUB")), 0);
            for (const auto& [dos, bytes] : files) {
                if (dos != "BEFORE.TXT") put_file(*v, dos, bytes);
            }
            ASSERT_EQ(v->remove(volume_path("SUB\\SMALL.TXT")), 0);
            files.erase("SUB\\SMALL.TXT");
            ASSERT_EQ(v->sync_medium(), 0);
            EXPECT_TRUE(testing::walk_volume(*v).files == files);
        }
        EXPECT_EQ(testing::vhd_structure_report(vhd), "");
        const std::string after = file_bytes(vhd);
        // A fixed image's footer lies directly behind the disk's last sector, where a write
        // running past the end would change it.
        if (std::string(subformat) == "fixed") {
            EXPECT_EQ(after.substr(after.size() - 512), footer_before);
        }
        // The conversion goes over the raw image the test began with, so fsck and mcopy below
        // judge what the driver left in the VHD and not the original contents.
        ASSERT_TRUE(testing::vhd_to_raw(vhd, raw->path));
        EXPECT_EQ(raw->fsck_report(), "");
        EXPECT_TRUE(raw->mcopy_out_all() == files) << "mcopy reads other files than the driver wrote";
    }
}

// A dynamic VHD in memory, as the format describes one: footer copy,
// header at 512, table at 1536, no block yet, footer.
constexpr std::uint32_t block_size = 4096;
// 64 KiB in blocks of 4096 bytes makes 16 blocks, hence a table of 16 * 4 = 64 bytes.
constexpr std::uint64_t disk_size = 64 * 1024;
// The footer copy takes 512 bytes and the dynamic header 1024, which puts the table at 1536.
constexpr std::size_t table_at = 1536;
// The table ends at 1536 + 64 = 1600; the next sector boundary is 2048.
constexpr std::size_t first_block = 2048;  // after the table, padded to a sector

// Stores the low n bytes of v in big-endian order, the order of all VHD fields, filling from the
// last byte backwards: 0x0102 with n = 4 becomes 00 00 01 02. Higher bits of v are dropped.
void put_be(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}

// The checksum is the complement of the sum of all bytes, taken with the checksum field itself as
// zero, so the field is cleared first. A sum of 0x1234 is stored as FF FF ED CB. sum_at counts
// from the start of b, not from `from`. Any later change to the range makes the checksum wrong, so
// sealing comes last.
void seal(Bytes& b, std::size_t from, std::size_t n, std::size_t sum_at) {
    put_be(b, sum_at, 0, 4);
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < from + n; ++i) sum += b[i];
    put_be(b, sum_at, ~sum, 4);
}

// Type 2 is a fixed disk, 3 a dynamic one and 4 a differencing one. data_offset is where the
// dynamic header lies, or all ones when there is none.
Bytes make_footer(std::uint32_t type, std::uint64_t size, std::uint64_t data_offset) {
    Bytes f(512, 0);
    std::memcpy(f.data(), "conectix", 8);
    put_be(f, 8, 2, 4);
    put_be(f, 12, 0x00010000, 4);
    put_be(f, 16, data_offset, 8);
    put_be(f, 40, size, 8);
    // Offset 40 holds the original size and 48 the current one. The current size is the one that
    // counts as the disk's, so the damage cases below change offset 48.
    put_be(f, 48, size, 8);
    put_be(f, 60, type, 4);
    seal(f, 0, 512, 64);
    return f;
}

// Gives 2048 bytes of metadata and then the footer, 2560 bytes in all, with the same footer at
// both ends.
Bytes make_dynamic() {
    Bytes b(first_block, 0);
    const Bytes footer = make_footer(3, disk_size, 512);
    std::copy(footer.begin(), footer.end(), b.begin());
    std::memcpy(b.data() + 512, "cxsparse", 8);
    put_be(b, 512 + 8, ~std::uint64_t{0}, 8);
    put_be(b, 512 + 16, table_at, 8);
    put_be(b, 512 + 24, 0x00010000, 4);
    put_be(b, 512 + 28, disk_size / block_size, 4);
    put_be(b, 512 + 32, block_size, 4);
    seal(b, 512, 1024, 512 + 36);
    // All ones marks a block that has no place in the file yet. Leaving the zeros would make every
    // entry point at sector 0, the footer copy.
    for (std::size_t k = 0; k < disk_size / block_size; ++k) put_be(b, table_at + 4 * k, 0xFFFFFFFF, 4);
    b.insert(b.end(), footer.begin(), footer.end());
    return b;
}

Bytes make_fixed() {
    Bytes b(disk_size, 0);
    const Bytes footer = make_footer(2, disk_size, ~std::uint64_t{0});
    b.insert(b.end(), footer.begin(), footer.end());
    return b;
}

// The outcome goes to *rc; the returned pointer is null if opening set no store.
std::unique_ptr<ImageStore> open_memory(const Bytes& bytes, int* rc) {
    std::unique_ptr<ImageStore> store;
    *rc = open_vhd_store(make_memory_store(make_memory_image(bytes), true), &store);
    return store;
}

// Takes the lock with true for writing, where read_locked passes false. A failed lock is returned
// as it is and nothing is written; once locked, the store is unlocked whether or not the write
// succeeded.
int write_locked(ImageStore& s, std::uint64_t at, const std::string& bytes) {
    if (int rc = s.lock(true)) return rc;
    const int rc = s.write_at(at, bytes.data(), bytes.size());
    s.unlock();
    return rc;
}

// The buffer starts as n zeros, and a failed lock leaves it so. That looks like a block never
// written; only *rc tells the two apart.
std::string read_locked(ImageStore& s, std::uint64_t at, std::size_t n, int* rc) {
    std::string out(n, '\0');
    *rc = s.lock(false);
    if (*rc == 0) *rc = s.read_at(at, out.data(), n);
    s.unlock();
    return out;
}

// A dynamic VHD with two blocks written through the store.
Bytes dynamic_with_blocks() {
    auto image = make_memory_image(make_dynamic());
    std::unique_ptr<ImageStore> s;
    EXPECT_EQ(open_vhd_store(make_memory_store(image, true), &s), 0);
    // Offset 5000 is in block 1 (5000 - 4096 = 904 bytes in) and 100 in block 0. Block 1 is
    // written first and so comes first in the file, at 2048, with block 0 behind it at 2048 + 4608
    // = 6656: table order and file order differ on purpose of the later tests.
    EXPECT_EQ(write_locked(*s, 5000, "second block"), 0);
    EXPECT_EQ(write_locked(*s, 100, "first block"), 0);
    return image->bytes;
}

TEST(VhdStore, DynamicBlocksAreAddedAtTheEndWithBitsAndFooter) {
    // The test keeps the image the store works on, so it can look at the raw bytes of the file
    // while the store is open.
    auto image = make_memory_image(make_dynamic());
    int rc = 0;
    std::unique_ptr<ImageStore> s;
    ASSERT_EQ(open_vhd_store(make_memory_store(image, true), &s), 0);
    EXPECT_EQ(s->size(), disk_size);
    EXPECT_EQ(read_locked(*s, 0, 16, &rc), std::string(16, '\0'));
    EXPECT_EQ(write_locked(*s, 4096, std::string(4096, '\0')), 0);
    EXPECT_EQ(image->bytes.size(), first_block + 512) << "zeros need no block";
    // Across two blocks: the first written block comes first in the file.
    ASSERT_EQ(write_locked(*s, 4096 - 3, "abcdef"), 0);
    // The last two bytes of the disk lie in block 15, the third block to be allocated.
    ASSERT_EQ(write_locked(*s, disk_size - 2, "zz"), 0);
    // This write would end at 65537, one byte past the disk. It is refused whole, and the file
    // size checked below has no room for a trace of it.
    EXPECT_EQ(write_locked(*s, disk_size - 1, "zz"), 32);
    EXPECT_EQ(read_locked(*s, 4096 - 3, 6, &rc), "abcdef");
    EXPECT_EQ(read_locked(*s, disk_size - 2, 2, &rc), "zz");
    // One sector of bitmap precedes the data: 8 sectors need only 8 bits, but the bitmap is padded
    // to 512 bytes. A block thus takes 4608 bytes, and three of them make a file of 2048 + 13824 +
    // 512 = 16384.
    const std::uint64_t block_bytes = 512 + block_size;
    EXPECT_EQ(image->bytes.size(), first_block + 3 * block_bytes + 512);
    std::uint64_t entry0 = 0;
    // Table entries are big-endian and count sectors, so the block at 2048 has entry 4.
    for (int i = 0; i < 4; ++i) entry0 = (entry0 << 8) | image->bytes[table_at + static_cast<std::size_t>(i)];
    EXPECT_EQ(entry0 * 512, first_block);
    // Another store over the same bytes sees the blocks.
    std::unique_ptr<ImageStore> again = open_memory(image->bytes, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(read_locked(*again, 4096 - 3, 6, &rc), "abcdef");
    EXPECT_TRUE(std::equal(image->bytes.begin(), image->bytes.begin() + 512, image->bytes.end() - 512));
}

TEST(VhdStore, FixedWritesStopBeforeTheFooter) {
    auto image = make_memory_image(make_fixed());
    const Bytes footer(image->bytes.end() - 512, image->bytes.end());
    std::unique_ptr<ImageStore> s;
    ASSERT_EQ(open_vhd_store(make_memory_store(image, true), &s), 0);
    EXPECT_EQ(s->size(), disk_size);
    // Four bytes from disk_size - 4 end exactly at the footer; one byte further on, the next write
    // would touch it and gets 32.
    EXPECT_EQ(write_locked(*s, disk_size - 4, "last"), 0);
    EXPECT_EQ(write_locked(*s, disk_size - 3, "last"), 32);
    EXPECT_EQ(Bytes(image->bytes.end() - 512, image->bytes.end()), footer);
    EXPECT_EQ(image->bytes.size(), disk_size + 512);
}

// Records every write and sync made through it on the store below.
struct RecordingStore final : ImageStore {
    std::unique_ptr<ImageStore> inner;
    std::vector<std::pair<std::uint64_t, Bytes>> writes;  // offset, bytes; empty bytes: a sync
    int read_at(std::uint64_t o, void* b, std::size_t n) override { return inner->read_at(o, b, n); }
    int write_at(std::uint64_t o, const void* b, std::size_t n) override {
        // Noted before it is passed on, so the list keeps the order of the calls even if the inner
        // store fails one.
        writes.emplace_back(o, Bytes(static_cast<const std::uint8_t*>(b), static_cast<const std::uint8_t*>(b) + n));
        return inner->write_at(o, b, n);
    }
    int write_growing(std::uint64_t o, const void* b, std::size_t n) override {
        // Recorded like a plain write: the replay below extends the image by itself where an
        // offset lies past its end.
        writes.emplace_back(o, Bytes(static_cast<const std::uint8_t*>(b), static_cast<const std::uint8_t*>(b) + n));
        return inner->write_growing(o, b, n);
    }
    std::uint64_t size() override { return inner->size(); }
    bool writable() override { return inner->writable(); }
    int version(ImageVersion* out) override { return inner->version(out); }
    int lock(bool e) override { return inner->lock(e); }
    void unlock() override { inner->unlock(); }
    int sync() override {
        writes.emplace_back(0, Bytes{});
        return inner->sync();
    }
    std::uint64_t device() override { return 0; }
    std::uint64_t inode() override { return inner->inode(); }
    void reopen() override {}
};

// A crash after any prefix of an allocation's writes leaves a VHD that
// opens and reads either the old bytes or the new, and the syncs fall
// between block, table entry and footer.
TEST(VhdStore, ACrashWhileABlockIsAddedLeavesAReadableImage) {
    const Bytes start = dynamic_with_blocks();
    auto recording = std::make_unique<RecordingStore>();
    // The VHD store takes the recorder over, so this pointer is good only as long as `s` lives.
    RecordingStore* rec = recording.get();
    recording->inner = make_memory_store(make_memory_image(start), true);
    std::unique_ptr<ImageStore> s;
    ASSERT_EQ(open_vhd_store(std::move(recording), &s), 0);
    // Drops whatever opening recorded, so that the list holds the one allocation alone.
    rec->writes.clear();
    ASSERT_EQ(write_locked(*s, 3 * block_size + 10, "third"), 0);
    std::vector<bool> syncs;
    for (const auto& w : rec->writes) syncs.push_back(w.second.empty());
    // Block, sync, entry, sync and footer are five records at the least. Asserting it keeps the
    // indices counted from the end below from going under zero.
    ASSERT_GE(syncs.size(), 5u);
    // ... block writes, sync, the entry, sync, the footer.
    EXPECT_EQ(rec->writes.back().second.size(), 512u);
    // Counted from the end: footer at size - 1, sync at size - 2, table entry at size - 3, sync at
    // size - 4. Without the first sync the entry could reach the disk before the block it names.
    EXPECT_TRUE(syncs[syncs.size() - 2] && syncs[syncs.size() - 4]);
    EXPECT_EQ(rec->writes[syncs.size() - 3].first, table_at + 4 * 3);
    // cut is the number of records that got through: 0 is the untouched image, size() the finished
    // allocation.
    for (std::size_t cut = 0; cut <= rec->writes.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes b = start;
        for (std::size_t i = 0; i < cut; ++i) {
            const auto& [at, bytes] = rec->writes[i];
            // Records past the end extend the file with zeros. A sync has offset 0 and no bytes,
            // so it changes nothing here.
            if (at + bytes.size() > b.size()) b.resize(at + bytes.size(), 0);
            std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        }
        int rc = 0;
        auto left = make_memory_image(b);
        std::unique_ptr<ImageStore> after;
        ASSERT_EQ(open_vhd_store(make_memory_store(left, true), &after), 0);
        EXPECT_EQ(read_locked(*after, 100, 11, &rc), "first block");
        const std::string third = read_locked(*after, 3 * block_size + 10, 5, &rc);
        // The new bytes can be seen only once the table entry is in place, which is from a cut of
        // size() - 2 on; before that the block still reads as zeros.
        EXPECT_TRUE(third == "third" || third == std::string(5, '\0')) << third;
        // The next block still goes where it can be found.
        ASSERT_EQ(write_locked(*after, 2 * block_size, "fourth"), 0);
        EXPECT_EQ(read_locked(*after, 2 * block_size, 6, &rc), "fourth");
        EXPECT_EQ(read_locked(*after, 5000, 12, &rc), "second block");
        // The footer is back at the end, whatever the cut left there.
        EXPECT_TRUE(std::equal(left->bytes.begin(), left->bytes.begin() + 512, left->bytes.end() - 512));
    }
}

// Takes a change made in the footer copy at offset 0, gives it a valid checksum and puts it at the
// end as well. The image is then refused for the changed field and not for its checksum or for
// footers that differ.
void reseal_footers(Bytes& b) {
    seal(b, 0, 512, 64);
    const std::size_t end = b.size() - 512;
    std::copy(b.begin(), b.begin() + 512, b.begin() + static_cast<std::ptrdiff_t>(end));
}

TEST(VhdStore, DamagedImagesAreNotReady) {
    const Bytes good = dynamic_with_blocks();
    const std::size_t header = 512;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Each case should fail for its own reason, so changed footers and headers are sealed again
    // unless the checksum is the point. Damage to a footer goes into both copies, since one can
    // stand in for the other. Some numbers: four times the disk size needs 64 blocks where the
    // table has 16, and a table starting 8 bytes before the end has no room for its 64 bytes.
    const Case cases[] = {
        {"footer checksum wrong", [](Bytes& b) { b[70] ^= 1; b[b.size() - 512 + 70] ^= 1; }},
        {"header checksum wrong", [&](Bytes& b) { b[header + 100] ^= 1; }},
        {"table entry beyond the file", [](Bytes& b) { put_be(b, table_at, 0x00FFFFFF, 4); }},
        {"two entries, one block", [](Bytes& b) { std::copy_n(b.begin() + table_at, 4, b.begin() + table_at + 4); }},
        {"block over the table", [](Bytes& b) { put_be(b, table_at, table_at / 512, 4); }},
        {"block over the footer copy", [](Bytes& b) { put_be(b, table_at, 0, 4); }},
        {"absurd disk size", [](Bytes& b) { put_be(b, 48, std::uint64_t{1} << 60, 8); reseal_footers(b); }},
        {"disk larger than the table", [](Bytes& b) { put_be(b, 48, disk_size * 4, 8); reseal_footers(b); }},
        {"header offset beyond the file", [](Bytes& b) { put_be(b, 16, b.size() * 2, 8); reseal_footers(b); }},
        {"header offset inside the footer copy", [](Bytes& b) { put_be(b, 16, 100, 8); reseal_footers(b); }},
        {"differencing disk", [](Bytes& b) { put_be(b, 60, 4, 4); reseal_footers(b); }},
        {"block size not a power of two",
         [&](Bytes& b) { put_be(b, header + 32, 3000, 4); seal(b, header, 1024, header + 36); }},
        {"table beyond the file",
         [&](Bytes& b) { put_be(b, header + 16, b.size() - 8, 8); seal(b, header, 1024, header + 36); }},
        {"no footer at all", [](Bytes& b) { b[0] = 'X'; b[b.size() - 512] = 'X'; }},
        {"fixed disk larger than its file", [](Bytes& b) {
             b = make_fixed();
             // The claimed size of 66048 is that of the whole file, so the disk's last sector
             // would be the footer itself.
             put_be(b, b.size() - 512 + 48, disk_size + 512, 8);
             seal(b, b.size() - 512, 512, b.size() - 512 + 64);
         }},
        {"shorter than a footer", [](Bytes& b) { b.resize(300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not add up.
        Bytes b = good;
        c.damage(b);
        int rc = 0;
        (void)open_memory(b, &rc);
        EXPECT_EQ(rc, 2823);
    }
    // Damage done between two operations is 32 for the next one.
    auto image = make_memory_image(good);
    std::unique_ptr<ImageStore> s;
    ASSERT_EQ(open_vhd_store(make_memory_store(image, true), &s), 0);
    put_be(image->bytes, table_at, 0x00FFFFFF, 4);
    // Writing into the bytes directly goes past the store, so the change count is raised by hand;
    // it is what tells the VHD store to read the metadata again.
    ++image->changes;
    EXPECT_EQ(s->lock(false), 32);
    std::unique_ptr<Volume> v;
    // The same damage met while mounting is reported as not ready, 2823, instead of the 32 of a
    // lock.
    EXPECT_EQ(mount_fat_volume(std::move(s), &v), 2823);
}

}  // namespace
}  // namespace kor
