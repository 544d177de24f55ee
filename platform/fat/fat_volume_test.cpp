// The FAT driver over images in memory: layouts, names, files, directories,
// full media, read-only media, stamps, identity, sharing. The same driver
// against the host's own FAT tools is fat_oracle_test.cpp; damaged images
// are fat_hostile_test.cpp.
#include "platform/fat/fat_volume.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "platform/fat/fat_format.h"
#include "platform/fat/fat_layout.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/passing_store.h"
#include "tests/support/volume_walk.h"

namespace kor {
namespace {

using testing::volume_path;

// A volume over an image in memory, with whole-file helpers.
struct MemoryDisk {
    std::shared_ptr<MemoryImage> image;
    std::unique_ptr<Volume> volume;

    explicit MemoryDisk(const testing::FatGeometry& g, bool writable = true)
        : MemoryDisk(testing::make_fat_image(g), writable) {}
    explicit MemoryDisk(std::vector<std::uint8_t> bytes, bool writable = true) {
        image = make_memory_image(std::move(bytes));
        EXPECT_EQ(mount_fat_volume(make_memory_store(image, writable), &volume), 0);
    }
    // A second volume over the same image: another program.
    std::unique_ptr<Volume> another() const {
        std::unique_ptr<Volume> v;
        EXPECT_EQ(mount_fat_volume(make_memory_store(image, true), &v), 0);
        return v;
    }

    int put(const std::string& path, const std::string& bytes, OpenHow how = OpenHow::write) {
        std::unique_ptr<VolumeFile> f;
        int rc = volume->open(volume_path(path), how, 0666, &f);
        if (rc != 0) return rc;
        std::size_t put = 0;
        rc = f->write(bytes.data(), bytes.size(), &put);
        const int closed = f->close();
        return rc != 0 ? rc : closed;
    }
    std::string get(const std::string& path, int* rc = nullptr) {
        std::unique_ptr<VolumeFile> f;
        int local = volume->open(volume_path(path), OpenHow::read, 0, &f);
        std::string bytes;
        while (local == 0) {
            char buf[700];  // not a divisor of any cluster size
            std::size_t got = 0;
            local = f->read(buf, sizeof buf, &got);
            if (got == 0) break;
            bytes.append(buf, got);
        }
        if (rc) *rc = local;
        return bytes;
    }
    std::vector<std::string> names(const std::string& dir) {
        std::vector<std::string> out;
        EXPECT_EQ(volume->list(volume_path(dir), &out), 0) << dir;
        return out;
    }
    std::uint64_t free_bytes() {
        std::uint64_t free = 0, total = 0;
        EXPECT_EQ(volume->space(&free, &total), 0);
        return free;
    }
    HostStat stat(const std::string& path, int expect = 0) {
        HostStat st;
        EXPECT_EQ(volume->stat(volume_path(path), &st), expect) << path;
        return st;
    }
};

std::string pattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return s;
}

fat::FatLayout layout_of(const std::vector<std::uint8_t>& bytes) {
    auto image = make_memory_image(bytes);
    auto store = make_memory_store(image, false);
    fat::FatLayout l;
    EXPECT_EQ(fat::find_fat_layout(*store, &l), 0);
    return l;
}

TEST(FatMount, EveryDisketteFormatAndAPartitionedDisk) {
    struct Case {
        unsigned kb;
        std::uint32_t clusters;
        std::uint32_t cluster;
        int removable;
    };
    const Case cases[] = {
        {160, 313, 512, 1},  {180, 351, 512, 1},   {320, 315, 1024, 1},  {360, 354, 1024, 1},
        {720, 713, 1024, 1}, {1200, 2371, 512, 1}, {1440, 2847, 512, 1}, {2880, 2863, 1024, 1},
    };
    for (const Case& c : cases) {
        MemoryDisk disk(testing::diskette_geometry(c.kb));
        ASSERT_TRUE(disk.volume) << c.kb;
        std::uint64_t free = 0, total = 0;
        EXPECT_EQ(disk.volume->space(&free, &total), 0);
        EXPECT_EQ(total, std::uint64_t{c.clusters} * c.cluster) << c.kb;
        EXPECT_EQ(free, total) << c.kb;
        std::uint32_t cluster = 0;
        EXPECT_EQ(disk.volume->cluster_size(&cluster), 0);
        EXPECT_EQ(cluster, c.cluster) << c.kb;
        EXPECT_EQ(disk.volume->removable(), c.removable) << c.kb;
        EXPECT_TRUE(disk.names("").empty());
    }
    MemoryDisk disk(testing::hard_disk_geometry(16));
    ASSERT_TRUE(disk.volume);
    const fat::FatLayout l = layout_of(disk.image->bytes);
    EXPECT_EQ(l.fat_bits, 16);
    EXPECT_TRUE(l.partitioned);
    EXPECT_EQ(disk.volume->removable(), 0);
    std::uint64_t free = 0, total = 0;
    EXPECT_EQ(disk.volume->space(&free, &total), 0);
    EXPECT_EQ(total, std::uint64_t{l.cluster_count} * 2048);
    std::uint32_t cluster = 0;
    EXPECT_EQ(disk.volume->cluster_size(&cluster), 0);
    EXPECT_EQ(cluster, 2048u);
    EXPECT_EQ(disk.put("FILE.TXT", "on the hard disk"), 0);
    EXPECT_EQ(disk.get("file.txt"), "on the hard disk");
}

TEST(FatMount, RefusesWhatItCannotTrust) {
    using Edit = void (*)(std::vector<std::uint8_t>&);
    struct Case {
        const char* name;
        Edit edit;
    };
    const Case cases[] = {
        {"empty image", [](std::vector<std::uint8_t>& b) { b.clear(); }},
        {"shorter than a sector", [](std::vector<std::uint8_t>& b) { b.resize(511); }},
        {"cut short of its volume", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 512); }},
        {"sector size 0", [](std::vector<std::uint8_t>& b) { b[11] = b[12] = 0; }},
        {"sector size 700", [](std::vector<std::uint8_t>& b) { fat::put_u16(b, 11, 700); }},
        {"3 sectors a cluster", [](std::vector<std::uint8_t>& b) { b[13] = 3; }},
        {"no reserved sector", [](std::vector<std::uint8_t>& b) { fat::put_u16(b, 14, 0); }},
        {"no FAT", [](std::vector<std::uint8_t>& b) { b[16] = 0; }},
        {"no root directory", [](std::vector<std::uint8_t>& b) { fat::put_u16(b, 17, 0); }},
        {"unknown media byte", [](std::vector<std::uint8_t>& b) { b[21] = 0x12; }},
        {"FAT32 (no 16-bit FAT size)", [](std::vector<std::uint8_t>& b) { fat::put_u16(b, 22, 0); }},
        {"FAT too small for the clusters", [](std::vector<std::uint8_t>& b) { fat::put_u16(b, 22, 1); }},
        {"no data area", [](std::vector<std::uint8_t>& b) { fat::put_u16(b, 19, 30); }},
        {"random bytes", [](std::vector<std::uint8_t>& b) {
             for (std::size_t i = 0; i < 512; ++i) b[i] = static_cast<std::uint8_t>(i * 89 + 7);
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = testing::make_fat_image(testing::diskette_geometry(1440));
        c.edit(bytes);
        std::unique_ptr<Volume> v;
        EXPECT_EQ(mount_fat_volume(make_memory_store(make_memory_image(bytes), true), &v), 2823) << c.name;
    }
}

TEST(FatMount, PartitionTableRules) {
    const std::vector<std::uint8_t> good = testing::make_fat_image(testing::hard_disk_geometry(8));
    constexpr std::size_t entry0 = fat::mbr_layout::partitions;
    constexpr std::size_t entry1 = entry0 + fat::mbr_layout::partition_size;
    using Edit = void (*)(std::vector<std::uint8_t>&);
    struct Case {
        const char* name;
        Edit edit;
        int rc;
    };
    const Case cases[] = {
        {"type 0x04", [](std::vector<std::uint8_t>&) {}, 0},
        {"type 0x0E", [](std::vector<std::uint8_t>& b) { b[entry0 + 4] = 0x0E; }, 0},
        {"a FAT partition after a foreign one",
         [](std::vector<std::uint8_t>& b) {
             std::copy_n(b.begin() + entry0, 16, b.begin() + entry1);
             b[entry0 + 4] = 0x83;
         },
         0},
        {"a Linux partition only", [](std::vector<std::uint8_t>& b) { b[entry0 + 4] = 0x83; }, 2823},
        {"FAT32 partition type", [](std::vector<std::uint8_t>& b) { b[entry0 + 4] = 0x0C; }, 2823},
        {"no signature", [](std::vector<std::uint8_t>& b) { b[510] = 0; }, 2823},
        {"starts beyond the image", [](std::vector<std::uint8_t>& b) { fat::put_u32(b, entry0 + 8, 0x100000); }, 2823},
        {"shorter than its volume", [](std::vector<std::uint8_t>& b) { fat::put_u32(b, entry0 + 12, 4096); }, 2823},
        {"no boot sector there", [](std::vector<std::uint8_t>& b) { fat::put_u32(b, entry0 + 8, 1); }, 2823},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.edit(bytes);
        std::unique_ptr<Volume> v;
        EXPECT_EQ(mount_fat_volume(make_memory_store(make_memory_image(bytes), true), &v), c.rc) << c.name;
    }
}

TEST(FatNames, ValidShortNamesOnlyStoredInCapitals) {
    struct Case {
        const char* name;
        int rc;
        const char* listed;
    };
    const Case cases[] = {
        {"MYAPP.!ap", 0, "MYAPP.!AP"},
        {"readme.txt", 0, "README.TXT"},
        {"_$~!#%&.'()", 0, "_$~!#%&.'()"},
        {"{a}^@-`", 0, "{A}^@-`"},
        {"NOEXT", 0, "NOEXT"},
        {"\xE5XY.\x81", 0, "\xE5XY.\x81"},  // a first byte 0xE5 is stored as 0x05
        {"TOOLONGNA.TXT", 22, nullptr},
        {"NAME.TEXT", 22, nullptr},
        {"TWO.DOTS.X", 22, nullptr},
        {".PROFILE", 22, nullptr},
        {"A B", 22, nullptr},
        {"A+B", 22, nullptr},
        {"A,B", 22, nullptr},
        {"A;1", 22, nullptr},
        {"A=B", 22, nullptr},
        {"[X]", 22, nullptr},
        {"A|B", 22, nullptr},
        {"A\"B", 22, nullptr},
        {"A*", 22, nullptr},
        {"A?", 22, nullptr},
        {"A<B>", 22, nullptr},
        {"TAB\tX", 22, nullptr},
    };
    MemoryDisk disk(testing::diskette_geometry(1440));
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(disk.put(c.name, "x"), c.rc) << c.name;
        HostStat st;
        EXPECT_EQ(disk.volume->stat(volume_path(c.name), &st), c.rc == 0 ? 0 : 2) << c.name;
        if (c.listed) expected.push_back(c.listed);
    }
    EXPECT_EQ(disk.names(""), expected);
    EXPECT_EQ(disk.volume->make_dir(volume_path("LONG_DIRNAME")), 22);
    const std::size_t e5 = layout_of(disk.image->bytes).root_offset() + 5 * 32;
    EXPECT_EQ(disk.image->bytes[e5], 0x05);
    // Found whatever the case of A–Z.
    EXPECT_EQ(disk.get("myapp.!Ap"), "x");
    EXPECT_EQ(disk.get("{A}^@-`"), "x");
}

TEST(FatFiles, SizesAroundClusterBoundaries) {
    for (unsigned kb : {1440u, 2880u}) {
        MemoryDisk disk(testing::diskette_geometry(kb));
        const std::size_t cb = layout_of(disk.image->bytes).cluster_bytes();
        const std::uint64_t blank = disk.free_bytes();
        std::uint64_t used = 0;
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, cb - 1, cb, cb + 1, 3 * cb + 7}) {
            const std::string name = "F" + std::to_string(size);
            const std::string bytes = pattern(size, static_cast<unsigned>(size));
            ASSERT_EQ(disk.put(name, bytes), 0) << name;
            used += (size + cb - 1) / cb * cb;
            EXPECT_EQ(disk.get(name), bytes) << name;
            EXPECT_EQ(disk.stat(name).size, size);
            EXPECT_EQ(disk.free_bytes(), blank - used) << name;
        }
        // The same bytes written in pieces that straddle clusters.
        std::unique_ptr<VolumeFile> f;
        ASSERT_EQ(disk.volume->open(volume_path("PIECES"), OpenHow::write, 0666, &f), 0);
        const std::string whole = pattern(5 * cb + 3, 9);
        for (std::size_t at = 0; at < whole.size(); at += 333) {
            std::size_t put = 0;
            const std::string piece = whole.substr(at, 333);
            ASSERT_EQ(f->write(piece.data(), piece.size(), &put), 0);
            EXPECT_EQ(put, piece.size());
        }
        EXPECT_EQ(f->close(), 0);
        EXPECT_EQ(disk.get("PIECES"), whole);
    }
}

TEST(FatFiles, OpenModes) {
    MemoryDisk disk(testing::diskette_geometry(720));
    ASSERT_EQ(disk.put("A.TXT", "hello world"), 0);
    // write: emptied, and its clusters given back.
    const std::uint64_t before = disk.free_bytes();
    ASSERT_EQ(disk.put("A.TXT", "new"), 0);
    EXPECT_EQ(disk.get("A.TXT"), "new");
    EXPECT_EQ(disk.free_bytes(), before);
    // append: every write at the end, wherever the position.
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(disk.volume->open(volume_path("A.TXT"), OpenHow::append, 0666, &f), 0);
    std::size_t n = 0;
    EXPECT_EQ(f->seek(0), 0);
    EXPECT_EQ(f->write("++", 2, &n), 0);
    char c;
    EXPECT_EQ(f->read(&c, 1, &n), 9);
    f->close();
    EXPECT_EQ(disk.get("A.TXT"), "new++");
    EXPECT_EQ(disk.put("NEWLOG", "x", OpenHow::append), 0);
    EXPECT_EQ(disk.get("NEWLOG"), "x");
    // read_write: in place; a seek beyond the end leaves zeros.
    ASSERT_EQ(disk.volume->open(volume_path("a.txt"), OpenHow::read_write, 0, &f), 0);
    EXPECT_EQ(f->seek(1), 0);
    EXPECT_EQ(f->write("E", 1, &n), 0);
    EXPECT_EQ(f->seek(3000), 0);
    EXPECT_EQ(f->write("end", 3, &n), 0);
    HostStat st;
    EXPECT_EQ(f->info(&st), 0);
    EXPECT_EQ(st.size, 3003u);
    f->close();
    EXPECT_EQ(disk.get("A.TXT"), "nEw++" + std::string(2995, '\0') + "end");
    // read: no writing through it; absent and directories refused.
    ASSERT_EQ(disk.volume->open(volume_path("A.TXT"), OpenHow::read, 0, &f), 0);
    EXPECT_EQ(f->write("x", 1, &n), 9);
    EXPECT_EQ(f->seek(1u << 20), 0);
    EXPECT_EQ(f->read(&c, 1, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f->close(), 0);
    EXPECT_EQ(f->close(), 9);
    ASSERT_EQ(disk.volume->make_dir(volume_path("D")), 0);
    EXPECT_EQ(disk.volume->open(volume_path("NONE"), OpenHow::read, 0, &f), 2);
    EXPECT_EQ(disk.volume->open(volume_path("NONE"), OpenHow::read_write, 0, &f), 2);
    EXPECT_EQ(disk.volume->open(volume_path("NONE\\X"), OpenHow::write, 0666, &f), 2);
    EXPECT_EQ(disk.volume->open(volume_path("A.TXT\\X"), OpenHow::write, 0666, &f), 2);
    for (OpenHow how : {OpenHow::read, OpenHow::write, OpenHow::write_new, OpenHow::append, OpenHow::read_write}) {
        EXPECT_EQ(disk.volume->open(volume_path("D"), how, 0666, &f), 13);
        EXPECT_EQ(disk.volume->open({}, how, 0666, &f), 13);
    }
    // write_new: a regular file there is removed first, its long name too.
    ASSERT_EQ(disk.put("A.TXT", "fresh", OpenHow::write_new), 0);
    EXPECT_EQ(disk.get("A.TXT"), "fresh");
    EXPECT_EQ(disk.names(""), (std::vector<std::string>{"A.TXT", "NEWLOG", "D"}));
    // Two handles of one file: the one that has read sees what the other wrote.
    std::unique_ptr<VolumeFile> reader, writer;
    ASSERT_EQ(disk.volume->open(volume_path("A.TXT"), OpenHow::read, 0, &reader), 0);
    char five[5];
    ASSERT_EQ(reader->read(five, sizeof five, &n), 0);
    ASSERT_EQ(disk.volume->open(volume_path("A.TXT"), OpenHow::append, 0666, &writer), 0);
    ASSERT_EQ(writer->write(" more", 5, &n), 0);
    ASSERT_EQ(reader->info(&st), 0);
    EXPECT_EQ(st.size, 10u);
    ASSERT_EQ(reader->read(five, sizeof five, &n), 0);
    EXPECT_EQ(std::string(five, n), " more");
}

TEST(FatFiles, ReadOnlyAttributeFromPermissionBits) {
    MemoryDisk disk(testing::diskette_geometry(360));
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(disk.volume->open(volume_path("LOCKED"), OpenHow::write, 0444, &f), 0);
    std::size_t n = 0;
    EXPECT_EQ(f->write("kept", 4, &n), 0);  // the handle that made it may write
    f->close();
    EXPECT_EQ(disk.stat("LOCKED").permissions, 0444u);
    EXPECT_EQ(disk.stat("").permissions, 0777u);
    for (OpenHow how : {OpenHow::write, OpenHow::append, OpenHow::read_write}) {
        EXPECT_EQ(disk.volume->open(volume_path("LOCKED"), how, 0666, &f), 13);
    }
    EXPECT_EQ(disk.get("LOCKED"), "kept");
    // As a 0444 file in a host folder: its directory decides the rest.
    ASSERT_EQ(disk.volume->rename(volume_path("LOCKED"), volume_path("STILL")), 0);
    EXPECT_EQ(disk.stat("STILL").permissions, 0444u);
    ASSERT_EQ(disk.put("STILL", "afresh", OpenHow::write_new), 0);
    EXPECT_EQ(disk.stat("STILL").permissions, 0666u);
    ASSERT_EQ(disk.volume->open(volume_path("LOCKED"), OpenHow::write, 0444, &f), 0);
    f->close();
    EXPECT_EQ(disk.volume->remove(volume_path("LOCKED")), 0);
    ASSERT_EQ(disk.put("OPEN", "x"), 0);
    EXPECT_EQ(disk.stat("OPEN").permissions, 0666u);
}

TEST(FatDirectories, MakeListRemove) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.volume->make_dir(volume_path("Sub")), 0);
    ASSERT_EQ(disk.volume->make_dir(volume_path("SUB\\deep")), 0);
    EXPECT_EQ(disk.volume->make_dir(volume_path("sub")), 13);
    EXPECT_EQ(disk.volume->make_dir(volume_path("NONE\\X")), 2);
    EXPECT_EQ(disk.volume->make_dir({}), 13);
    ASSERT_EQ(disk.put("SUB\\DEEP\\F.TXT", "deep"), 0);
    EXPECT_TRUE(disk.stat("SUB").is_dir);
    EXPECT_EQ(disk.stat("SUB").size, 0u);
    EXPECT_EQ(disk.names("SUB"), std::vector<std::string>{"DEEP"});
    EXPECT_EQ(disk.names("SUB\\DEEP"), std::vector<std::string>{"F.TXT"});
    std::vector<std::string> out;
    EXPECT_EQ(disk.volume->list(volume_path("SUB\\DEEP\\F.TXT"), &out), 2);
    EXPECT_EQ(disk.volume->list(volume_path("NONE"), &out), 2);
    EXPECT_EQ(disk.volume->remove_dir(volume_path("SUB")), 13);
    EXPECT_EQ(disk.volume->remove_dir(volume_path("SUB\\DEEP\\F.TXT")), 2);
    EXPECT_EQ(disk.volume->remove(volume_path("SUB\\DEEP")), 13);
    EXPECT_EQ(disk.volume->remove_dir({}), 13);
    EXPECT_EQ(disk.volume->remove(volume_path("SUB\\DEEP\\F.TXT")), 0);
    EXPECT_EQ(disk.volume->remove(volume_path("SUB\\DEEP\\F.TXT")), 2);
    EXPECT_EQ(disk.volume->remove_dir(volume_path("SUB\\DEEP")), 0);
    EXPECT_EQ(disk.volume->remove_dir(volume_path("SUB")), 0);
    EXPECT_TRUE(disk.names("").empty());
    EXPECT_EQ(disk.free_bytes(), 2847u * 512);
}

TEST(FatDirectories, GrowBeyondOneCluster) {
    MemoryDisk disk(testing::diskette_geometry(1440));  // 16 entries a cluster
    ASSERT_EQ(disk.volume->make_dir(volume_path("MANY")), 0);
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "FILE" + std::to_string(i) + ".DAT";
        ASSERT_EQ(disk.put("MANY\\" + name, name), 0) << name;
        expected.push_back(name);
    }
    EXPECT_EQ(disk.names("MANY"), expected);
    for (const std::string& name : expected) EXPECT_EQ(disk.get("MANY\\" + name), name);
    // Slots freed by removals are taken again before the directory grows.
    const std::uint64_t free = disk.free_bytes();
    ASSERT_EQ(disk.volume->remove(volume_path("MANY\\FILE3.DAT")), 0);
    ASSERT_EQ(disk.put("MANY\\AGAIN", ""), 0);
    EXPECT_EQ(disk.free_bytes(), free + 512);
}

// A removed directory's clusters taken again, its first one by a new
// directory: the chain kept for the old one must not stand for the new.
TEST(FatDirectories, AKeptChainFreedAndTakenAgainIsFollowedAgain) {
    MemoryDisk disk(testing::diskette_geometry(360));  // 354 clusters of 1 KB, 32 entries each
    auto names = [](const std::string& dir, int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(dir + "\\F" + std::to_string(i));
        return out;
    };
    ASSERT_EQ(disk.volume->make_dir(volume_path("OLD")), 0);
    for (const std::string& f : names("OLD", 40)) ASSERT_EQ(disk.put(f, "o"), 0) << f;  // two clusters
    disk.volume->begin_operation();
    for (const std::string& f : names("OLD", 40)) ASSERT_EQ(disk.volume->remove(volume_path(f)), 0) << f;
    ASSERT_EQ(disk.volume->remove_dir(volume_path("OLD")), 0);
    // Every cluster from the last one taken to the end, so that the next
    // claim wraps round to the freed ones.
    const std::string big = pattern(static_cast<std::size_t>(disk.free_bytes()) - 40 * 1024 - 2 * 1024, 5);
    ASSERT_EQ(disk.put("BIG", big), 0);
    ASSERT_EQ(disk.volume->make_dir(volume_path("NEW")), 0);
    std::map<std::string, std::string> files{{"BIG", big}};
    for (const std::string& f : names("NEW", 34)) {
        ASSERT_EQ(disk.put(f, f), 0) << f;
        files[f] = f;
    }
    disk.volume->end_operation();
    EXPECT_EQ(disk.names("NEW").size(), 34u);
    std::unique_ptr<Volume> fresh = disk.another();
    std::map<std::string, std::string> seen;
    for (const auto& [path, bytes] : testing::walk_volume(*fresh).files) seen[path] = bytes;
    EXPECT_EQ(seen, files);
}

TEST(FatRename, WithinAndAcrossDirectories) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.put("A.TXT", "a"), 0);
    ASSERT_EQ(disk.put("B.TXT", "b"), 0);
    ASSERT_EQ(disk.volume->make_dir(volume_path("DIR")), 0);
    ASSERT_EQ(disk.volume->make_dir(volume_path("DIR\\INNER")), 0);
    ASSERT_EQ(disk.put("DIR\\INNER\\C.TXT", "c"), 0);
    const HostStat a = disk.stat("A.TXT");

    EXPECT_EQ(disk.volume->rename(volume_path("A.TXT"), volume_path("B.TXT")), 13);
    EXPECT_EQ(disk.volume->rename(volume_path("a.txt"), volume_path("b.TXT")), 13);
    EXPECT_EQ(disk.get("A.TXT"), "a");
    EXPECT_EQ(disk.get("B.TXT"), "b");
    EXPECT_EQ(disk.volume->rename(volume_path("NONE"), volume_path("X")), 2);
    EXPECT_EQ(disk.volume->rename(volume_path("A.TXT"), volume_path("LONGERNAME.TXT")), 22);
    EXPECT_EQ(disk.volume->rename(volume_path("A.TXT"), volume_path("a.txt")), 0);  // the same entry
    EXPECT_EQ(disk.volume->rename(volume_path("DIR"), volume_path("DIR\\INNER\\DIR")), 22);
    EXPECT_EQ(disk.volume->rename(volume_path("DIR"), volume_path("DIR\\DIR")), 22);

    ASSERT_EQ(disk.volume->rename(volume_path("A.TXT"), volume_path("first.txt")), 0);
    EXPECT_EQ(disk.stat("FIRST.TXT").mtime_sec, a.mtime_sec);  // a rename keeps the stamp
    ASSERT_EQ(disk.volume->rename(volume_path("FIRST.TXT"), volume_path("DIR\\INNER\\MOVED.TXT")), 0);
    ASSERT_EQ(disk.volume->rename(volume_path("DIR\\INNER"), volume_path("TOP")), 0);
    EXPECT_EQ(disk.names(""), (std::vector<std::string>{"TOP", "B.TXT", "DIR"}));  // TOP took A's slot
    EXPECT_TRUE(disk.names("DIR").empty());
    EXPECT_EQ(disk.names("TOP"), (std::vector<std::string>{"C.TXT", "MOVED.TXT"}));
    EXPECT_EQ(disk.get("TOP\\MOVED.TXT"), "a");

    // The moved directory's ".." names its new parent, the root (cluster 0).
    const fat::FatLayout l = layout_of(disk.image->bytes);
    const std::uint32_t top_cluster = fat::get_u16(disk.image->bytes, l.root_offset() + 0 * 32 + 26);
    const std::size_t dot_dot = l.cluster_offset(top_cluster) + 32;
    EXPECT_EQ(disk.image->bytes[dot_dot + 1], '.');
    EXPECT_EQ(fat::get_u16(disk.image->bytes, dot_dot + 26), 0);
    ASSERT_EQ(disk.volume->rename(volume_path("TOP"), volume_path("DIR\\TOP")), 0);
    const std::uint32_t dir_cluster = fat::get_u16(disk.image->bytes, l.root_offset() + 2 * 32 + 26);
    EXPECT_EQ(fat::get_u16(disk.image->bytes, dot_dot + 26), dir_cluster);
    EXPECT_EQ(disk.get("DIR\\TOP\\C.TXT"), "c");
}

TEST(FatReplace, OneEntryTakesTheOthersPlace) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.put("CONFIG.SYS", pattern(3000, 1)), 0);
    ASSERT_EQ(disk.put("CONFIG.NEW", "FILES=30\r\n"), 0);
    const std::uint64_t free = disk.free_bytes();
    const std::uint64_t target_inode = disk.stat("CONFIG.SYS").inode;
    ASSERT_EQ(disk.volume->replace(volume_path("CONFIG.NEW"), volume_path("config.sys")), 0);
    EXPECT_EQ(disk.get("CONFIG.SYS"), "FILES=30\r\n");
    EXPECT_EQ(disk.names(""), std::vector<std::string>{"CONFIG.SYS"});
    EXPECT_EQ(disk.free_bytes(), free + 6 * 512);  // the old content's clusters
    EXPECT_EQ(disk.stat("CONFIG.SYS").inode, target_inode);
    // The target keeps its read-only bit; an absent target is a rename.
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(disk.volume->open(volume_path("RO"), OpenHow::write, 0444, &f), 0);
    f->close();
    ASSERT_EQ(disk.put("SRC", "s"), 0);
    ASSERT_EQ(disk.volume->replace(volume_path("SRC"), volume_path("RO")), 0);
    EXPECT_EQ(disk.stat("RO").permissions, 0444u);
    EXPECT_EQ(disk.get("RO"), "s");
    ASSERT_EQ(disk.volume->replace(volume_path("RO"), volume_path("FRESH")), 0);
    EXPECT_EQ(disk.get("FRESH"), "s");
    ASSERT_EQ(disk.volume->make_dir(volume_path("D")), 0);
    EXPECT_EQ(disk.volume->replace(volume_path("FRESH"), volume_path("D")), 13);
    EXPECT_EQ(disk.volume->replace(volume_path("D"), volume_path("FRESH")), 13);
    EXPECT_EQ(disk.volume->replace(volume_path("NONE"), volume_path("FRESH")), 2);
}

TEST(FatFull, ClustersRunOut) {
    MemoryDisk disk(testing::diskette_geometry(360));  // 354 clusters of 1 KB
    ASSERT_EQ(disk.put("SMALL", "s"), 0);
    const std::uint64_t free = disk.free_bytes();
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(disk.volume->open(volume_path("BIG"), OpenHow::write, 0666, &f), 0);
    const std::string big = pattern(free + 5000, 3);
    std::size_t put = 0;
    EXPECT_EQ(f->write(big.data(), big.size(), &put), 28);
    EXPECT_EQ(put, free);
    EXPECT_EQ(f->write("x", 1, &put), 28);
    EXPECT_EQ(put, 0u);
    f->close();
    EXPECT_EQ(disk.free_bytes(), 0u);
    EXPECT_EQ(disk.get("BIG"), big.substr(0, free));  // what fitted is kept
    // An entry still fits; its first byte does not, and it stays empty.
    EXPECT_EQ(disk.put("EMPTY", "e"), 28);
    EXPECT_EQ(disk.stat("EMPTY").size, 0u);
    EXPECT_EQ(disk.volume->make_dir(volume_path("DIR")), 28);
    EXPECT_EQ(disk.stat("DIR", 2).size, 0u);
    // A seek beyond the end on a full medium changes nothing.
    ASSERT_EQ(disk.volume->open(volume_path("SMALL"), OpenHow::read_write, 0, &f), 0);
    EXPECT_EQ(f->seek(5000), 0);
    EXPECT_EQ(f->write("y", 1, &put), 28);
    f->close();
    EXPECT_EQ(disk.get("SMALL"), "s");
    ASSERT_EQ(disk.volume->remove(volume_path("BIG")), 0);
    EXPECT_EQ(disk.free_bytes(), free);
}

TEST(FatFull, RootDirectoryAndGrowthRunOut) {
    MemoryDisk disk(testing::diskette_geometry(360));  // 112 root entries
    for (int i = 0; i < 112; ++i) ASSERT_EQ(disk.put("F" + std::to_string(i), ""), 0) << i;
    const std::vector<std::uint8_t> before = disk.image->bytes;
    EXPECT_EQ(disk.put("ONEMORE", "x"), 28);
    EXPECT_EQ(disk.volume->make_dir(volume_path("DIR")), 28);
    EXPECT_EQ(disk.image->bytes, before);
    EXPECT_EQ(disk.names("").size(), 112u);
    // A subdirectory that cannot grow because no cluster is left: 28.
    ASSERT_EQ(disk.volume->remove(volume_path("F0")), 0);
    ASSERT_EQ(disk.volume->make_dir(volume_path("SUB")), 0);
    // 32 entries a cluster, "." and ".." among them.
    for (int i = 0; i < 29; ++i) ASSERT_EQ(disk.put("SUB\\S" + std::to_string(i), ""), 0) << i;
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(disk.volume->open(volume_path("F1"), OpenHow::write, 0666, &f), 0);
    const std::string fill = pattern(disk.free_bytes(), 5);
    std::size_t put = 0;
    ASSERT_EQ(f->write(fill.data(), fill.size(), &put), 0);
    f->close();
    EXPECT_EQ(disk.put("SUB\\LASTFIT", ""), 0);
    EXPECT_EQ(disk.put("SUB\\NOROOM", ""), 28);
    EXPECT_EQ(disk.volume->make_dir(volume_path("SUB\\NOROOM")), 28);
    EXPECT_EQ(disk.names("SUB").size(), 30u);
}

TEST(FatReadOnly, EveryWriteRefusedNothingChanged) {
    MemoryDisk writer(testing::diskette_geometry(720));
    ASSERT_EQ(writer.volume->make_dir(volume_path("DIR")), 0);
    ASSERT_EQ(writer.put("FILE.TXT", "content"), 0);
    MemoryDisk disk(writer.image->bytes, false);
    const std::vector<std::uint8_t> before = disk.image->bytes;
    Volume& v = *disk.volume;
    std::unique_ptr<VolumeFile> f;
    for (OpenHow how : {OpenHow::write, OpenHow::write_new, OpenHow::append, OpenHow::read_write}) {
        EXPECT_EQ(v.open(volume_path("FILE.TXT"), how, 0666, &f), 13);
        EXPECT_EQ(v.open(volume_path("NEW.TXT"), how, 0666, &f), 13);
    }
    EXPECT_EQ(v.remove(volume_path("FILE.TXT")), 13);
    EXPECT_EQ(v.make_dir(volume_path("NEWDIR")), 13);
    EXPECT_EQ(v.remove_dir(volume_path("DIR")), 13);
    EXPECT_EQ(v.rename(volume_path("FILE.TXT"), volume_path("OTHER")), 13);
    EXPECT_EQ(v.replace(volume_path("FILE.TXT"), volume_path("OTHER")), 13);
    EXPECT_EQ(v.set_stamp(volume_path("FILE.TXT"), 1000000000, 0), 13);
    ASSERT_EQ(v.open(volume_path("FILE.TXT"), OpenHow::read, 0, &f), 0);
    std::size_t n = 0;
    EXPECT_EQ(f->write("x", 1, &n), 9);
    EXPECT_EQ(f->set_stamp(1000000000, 0), 13);
    f->close();
    EXPECT_EQ(disk.get("FILE.TXT"), "content");
    EXPECT_EQ(disk.image->bytes, before);
    EXPECT_EQ(disk.image->changes, 0u);
}

// Sets TZ for one test and puts it back.
struct ZoneScope {
    std::string old;
    bool had = false;
    explicit ZoneScope(const char* zone) {
        if (const char* v = std::getenv("TZ")) {
            had = true;
            old = v;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (had) {
            setenv("TZ", old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
};

TEST(FatStamps, LocalTimeInTwoSecondStepsClamped) {
    ZoneScope utc("UTC0");
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.put("F", "x"), 0);
    struct Case {
        std::int64_t set;
        std::int64_t nsec;
        std::int64_t read;
    };
    const Case cases[] = {
        {1000000000, 0, 1000000000},            // 2001-09-09 01:46:40
        {1000000001, 999999999, 1000000000},    // odd second, fractions: down to the even second
        {315532800, 0, 315532800},              // 1980-01-01, the first stamp
        {315532799, 0, 315532800},              // before it: clamped
        {-5, 0, 315532800},
        {4354819198, 0, 4354819198},            // 2107-12-31 23:59:58, the last
        {4354819200, 0, 4354819198},            // 2108: clamped
        {INT64_MAX, 0, 4354819198},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(disk.volume->set_stamp(volume_path("F"), c.set, c.nsec), 0);
        const HostStat st = disk.stat("F");
        EXPECT_EQ(st.mtime_sec, c.read) << c.set;
        EXPECT_EQ(st.mtime_nsec, 0);
    }
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(disk.volume->open(volume_path("F"), OpenHow::read, 0, &f), 0);
    ASSERT_EQ(f->set_stamp(1234567891, 0), 0);
    HostStat st;
    ASSERT_EQ(f->info(&st), 0);
    EXPECT_EQ(st.mtime_sec, 1234567890);
    f->close();
    EXPECT_EQ(disk.volume->set_stamp(volume_path("NONE"), 1, 0), 2);
    EXPECT_EQ(disk.volume->set_stamp({}, 1, 0), 0);
}

TEST(FatStamps, StoredInTheHostsTimeZone) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.put("F", "x"), 0);
    {
        ZoneScope east("EST5");
        ASSERT_EQ(disk.volume->set_stamp(volume_path("F"), 1000000000, 0), 0);  // 01:46:40 UTC
        EXPECT_EQ(disk.stat("F").mtime_sec, 1000000000);
    }
    const std::size_t entry = layout_of(disk.image->bytes).root_offset();
    const std::uint16_t time = fat::get_u16(disk.image->bytes, entry + 22);
    EXPECT_EQ(time >> 11, 20);  // 20:46 the day before, five hours west
    ZoneScope utc("UTC0");
    EXPECT_EQ(disk.stat("F").mtime_sec, 1000000000 - 5 * 3600);
}

// Stamps turned into entries inside one operation are converted once for
// it; the next operation, under another zone, converts them afresh.
TEST(FatStamps, AnOperationsConversionsEndWithIt) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.put("F", "x"), 0);
    const std::size_t entry = layout_of(disk.image->bytes).root_offset();
    auto hour = [&] { return fat::get_u16(disk.image->bytes, entry + 22) >> 11; };
    for (const auto& [zone, expected] : {std::pair{"EST5", 20}, std::pair{"UTC0", 1}, std::pair{"EST5", 20}}) {
        ZoneScope scope(zone);
        disk.volume->begin_operation();
        ASSERT_EQ(disk.volume->set_stamp(volume_path("F"), 1000000000, 0), 0);  // 01:46:40 UTC
        ASSERT_EQ(disk.volume->set_stamp(volume_path("F"), 1000000000, 0), 0);
        disk.volume->end_operation();  // the entry reaches the image here
        EXPECT_EQ(hour(), expected) << zone;
    }
}

TEST(FatIdentity, OneFileOneInode) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.put("ONE.TXT", "1"), 0);
    ASSERT_EQ(disk.put("TWO.TXT", "2"), 0);
    ASSERT_EQ(disk.volume->make_dir(volume_path("DIR")), 0);
    const HostStat one = disk.stat("ONE.TXT");
    EXPECT_EQ(disk.stat("one.txt").inode, one.inode);
    EXPECT_NE(disk.stat("TWO.TXT").inode, one.inode);
    EXPECT_NE(disk.stat("DIR").inode, one.inode);
    EXPECT_NE(disk.stat("").inode, one.inode);
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(disk.volume->open(volume_path("ONE.TXT"), OpenHow::read, 0, &f), 0);
    HostStat st;
    ASSERT_EQ(f->info(&st), 0);
    EXPECT_EQ(st.inode, one.inode);
    EXPECT_EQ(st.device, one.device);
    // Another image on the same device: other inodes.
    MemoryDisk other(disk.image->bytes);
    EXPECT_NE(other.stat("ONE.TXT").inode, one.inode);
}

TEST(FatLongNames, KeptSkippedAndDeletedWithTheirEntry) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.put("SLOT", ""), 0);
    ASSERT_EQ(disk.put("LONGFI~1.TXT", "long"), 0);
    // Turn the first entry into a long-name part of the second.
    const std::size_t root = layout_of(disk.image->bytes).root_offset();
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + disk.image->bytes[root + 32 + i]);
    }
    std::vector<std::uint8_t>& b = disk.image->bytes;
    std::fill_n(b.begin() + root, 32, 0xFF);
    b[root] = 0x41;  // the last (and only) part, number 1
    const char* text = "Long File Name.txt";
    for (int i = 0; i < 13; ++i) {
        static const int at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        b[root + at[i]] = static_cast<std::uint8_t>(text[i]);
        b[root + at[i] + 1] = 0;
    }
    b[root + 11] = 0x0F;
    b[root + 12] = 0;
    b[root + 13] = sum;
    b[root + 26] = b[root + 27] = 0;
    ++disk.image->changes;

    EXPECT_EQ(disk.names(""), std::vector<std::string>{"LONGFI~1.TXT"});
    EXPECT_EQ(disk.get("longfi~1.txt"), "long");
    ASSERT_EQ(disk.put("OTHER", "o"), 0);  // not into the part's slot
    EXPECT_EQ(b[root + 11], 0x0F);
    ASSERT_EQ(disk.volume->rename(volume_path("LONGFI~1.TXT"), volume_path("SHORT.TXT")), 0);
    EXPECT_EQ(b[root], 0xE5);  // the long name went with the old short one
    EXPECT_EQ(disk.names(""), (std::vector<std::string>{"SHORT.TXT", "OTHER"}));
}

TEST(FatSharing, TwoVolumesOverOneImageSeeEachOther) {
    MemoryDisk disk(testing::diskette_geometry(720));
    std::unique_ptr<Volume> other = disk.another();
    ASSERT_EQ(disk.put("FIRST", pattern(3000, 1)), 0);
    std::vector<std::string> names;
    ASSERT_EQ(other->list({}, &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"FIRST"});
    // The other writes; this one must not hand out the clusters it took.
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(other->open(volume_path("SECOND"), OpenHow::write, 0666, &f), 0);
    const std::string second = pattern(5000, 2);
    std::size_t put = 0;
    ASSERT_EQ(f->write(second.data(), second.size(), &put), 0);
    f->close();
    ASSERT_EQ(disk.put("THIRD", pattern(4000, 3)), 0);
    EXPECT_EQ(disk.get("SECOND"), second);
    EXPECT_EQ(disk.get("FIRST"), pattern(3000, 1));
    EXPECT_EQ(disk.get("THIRD"), pattern(4000, 3));
    // An open file follows what the other did to it.
    std::unique_ptr<VolumeFile> reader;
    ASSERT_EQ(disk.volume->open(volume_path("SECOND"), OpenHow::read, 0, &reader), 0);
    ASSERT_EQ(other->open(volume_path("SECOND"), OpenHow::append, 0666, &f), 0);
    ASSERT_EQ(f->write("tail", 4, &put), 0);
    f->close();
    HostStat st;
    ASSERT_EQ(reader->info(&st), 0);
    EXPECT_EQ(st.size, 5004u);
    ASSERT_EQ(other->remove(volume_path("SECOND")), 0);
    char c;
    EXPECT_EQ(reader->read(&c, 1, &put), 32);
    // A directory this one read (and keeps) is read again once the other
    // has changed it.
    ASSERT_EQ(disk.volume->make_dir(volume_path("SUB")), 0);
    ASSERT_EQ(disk.volume->list(volume_path("SUB"), &names), 0);
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(disk.volume->list({}, &names), 0);
    ASSERT_EQ(other->open(volume_path("SUB\\NEW"), OpenHow::write, 0666, &f), 0);
    f->close();
    ASSERT_EQ(other->rename(volume_path("THIRD"), volume_path("FOURTH")), 0);
    ASSERT_EQ(disk.volume->list(volume_path("SUB"), &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"NEW"});
    ASSERT_EQ(disk.volume->list({}, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "SUB", "FOURTH"}));  // SUB in SECOND's slot
}


// Within one operation of the programs a status once found (by a lookup or
// by an open file) is handed out again, but never after something was
// written.
TEST(FatSharing, StatusesKeptForAnOperationFollowItsOwnWrites) {
    MemoryDisk disk(testing::diskette_geometry(720));
    std::unique_ptr<Volume> other = disk.another();
    ASSERT_EQ(disk.put("F", "abc"), 0);
    disk.volume->begin_operation();
    EXPECT_EQ(disk.stat("F").size, 3u);
    disk.stat("NEW", 2);
    std::unique_ptr<VolumeFile> reader, f;
    ASSERT_EQ(disk.volume->open(volume_path("F"), OpenHow::read, 0, &reader), 0);
    HostStat st;
    ASSERT_EQ(reader->info(&st), 0);
    EXPECT_EQ(st.size, 3u);
    ASSERT_EQ(disk.volume->open(volume_path("F"), OpenHow::append, 0666, &f), 0);
    std::size_t put = 0;
    ASSERT_EQ(f->write("d", 1, &put), 0);
    EXPECT_EQ(disk.stat("F").size, 4u);
    ASSERT_EQ(reader->info(&st), 0);
    EXPECT_EQ(st.size, 4u);
    ASSERT_EQ(disk.put("NEW", "xy"), 0);
    EXPECT_EQ(disk.stat("NEW").size, 2u);
    // Another program's change: seen once the operation is over, or once
    // the volume is told that others may have written. Another program
    // writes only while this one holds no lock, as when korcmd is started:
    // the volume's writes are then on the image.
    ASSERT_EQ(reader->info(&st), 0);  // read again after this volume's writes
    disk.volume->end_operation();
    disk.volume->begin_operation();
    ASSERT_EQ(other->open(volume_path("F"), OpenHow::append, 0666, &f), 0);
    ASSERT_EQ(f->write("e", 1, &put), 0);
    disk.volume->others_may_have_written();
    ASSERT_EQ(reader->info(&st), 0);
    EXPECT_EQ(st.size, 5u);
    ASSERT_EQ(other->remove(volume_path("NEW")), 0);
    disk.volume->others_may_have_written();
    disk.stat("NEW", 2);
    ASSERT_EQ(other->remove(volume_path("F")), 0);
    disk.volume->end_operation();
    disk.stat("F", 2);
}

// A host file whose stamp has not moved since the last write (a write within
// one step of the host's clock): the token stays the same, and says so.
struct UnmovedStampStore final : ImageStore {
    std::unique_ptr<ImageStore> inner;
    int read_at(std::uint64_t o, void* b, std::size_t n) override { return inner->read_at(o, b, n); }
    int write_at(std::uint64_t o, const void* b, std::size_t n) override { return inner->write_at(o, b, n); }
    std::uint64_t size() override { return inner->size(); }
    bool writable() override { return inner->writable(); }
    int version(ImageVersion* out) override {
        const int rc = inner->version(out);
        out->changes = 0;
        out->settled = false;
        return rc;
    }
    int lock(bool exclusive) override { return inner->lock(exclusive); }
    void unlock() override { inner->unlock(); }
    int sync() override { return 0; }
    std::uint64_t device() override { return 0; }
    std::uint64_t inode() override { return inner->inode(); }
    void reopen() override {}
};

TEST(FatSharing, AnUnsettledTokenIsCheckedAgainstTheImage) {
    MemoryDisk disk(testing::diskette_geometry(720));
    std::unique_ptr<Volume> a, b;
    for (std::unique_ptr<Volume>* v : {&a, &b}) {
        auto store = std::make_unique<UnmovedStampStore>();
        store->inner = make_memory_store(disk.image, true);
        ASSERT_EQ(mount_fat_volume(std::move(store), v), 0);
    }
    std::map<std::string, std::string> files;
    auto put = [&](Volume& v, const std::string& name, std::size_t size) {
        std::unique_ptr<VolumeFile> f;
        ASSERT_EQ(v.open(volume_path(name), OpenHow::write, 0666, &f), 0);
        files[name] = pattern(size, static_cast<unsigned>(size));
        std::size_t n = 0;
        ASSERT_EQ(f->write(files[name].data(), size, &n), 0);
        f->close();
    };
    put(*a, "A1", 3000);
    put(*b, "B1", 5000);  // b must see A1's clusters taken
    put(*a, "A2", 4000);  // and a must see B1's
    ASSERT_EQ(b->remove(volume_path("A1")), 0);
    files.erase("A1");
    put(*a, "A3", 2500);
    // A change of the directory alone, the FAT as it was, and within one
    // operation of the programs on each side.
    HostStat st;
    a->begin_operation();
    ASSERT_EQ(a->stat(volume_path("A2"), &st), 0);
    a->end_operation();
    b->begin_operation();
    ASSERT_EQ(b->rename(volume_path("A2"), volume_path("A9")), 0);
    b->end_operation();
    files["A9"] = files["A2"];
    files.erase("A2");
    a->begin_operation();
    EXPECT_EQ(a->stat(volume_path("A2"), &st), 2);
    EXPECT_EQ(a->stat(volume_path("A9"), &st), 0);
    put(*a, "A4", 100);
    a->end_operation();
    const testing::WalkResult walk = testing::walk_volume(*disk.volume);
    EXPECT_EQ(walk.files, files);
}

// A directory this volume keeps, grown past its clusters by another
// program: lookups follow its chain as the table now gives it, whether the
// image's token moved or could not tell.
TEST(FatSharing, AKeptDirectoryGrownByAnotherIsFollowedIntoItsNewClusters) {
    for (const bool token_moves : {true, false}) {
        SCOPED_TRACE(token_moves ? "token moves" : "token unsettled");
        auto image = make_memory_image(testing::make_fat_image(testing::diskette_geometry(720)));
        std::unique_ptr<Volume> mine, other;
        for (std::unique_ptr<Volume>* v : {&mine, &other}) {
            std::unique_ptr<ImageStore> store = make_memory_store(image, true);
            if (!token_moves) {
                auto unmoved = std::make_unique<UnmovedStampStore>();
                unmoved->inner = std::move(store);
                store = std::move(unmoved);
            }
            ASSERT_EQ(mount_fat_volume(std::move(store), v), 0);
        }
        auto put = [](Volume& v, const std::string& path) {
            std::unique_ptr<VolumeFile> f;
            std::size_t n = 0;
            ASSERT_EQ(v.open(volume_path(path), OpenHow::write, 0666, &f), 0) << path;
            ASSERT_EQ(f->write(path.data(), path.size(), &n), 0);
            ASSERT_EQ(f->close(), 0);
        };
        auto name = [](int i) { return "D\\F" + std::to_string(i); };
        ASSERT_EQ(mine->make_dir(volume_path("D")), 0);
        put(*mine, name(0));
        HostStat st;
        ASSERT_EQ(mine->stat(volume_path(name(0)), &st), 0);  // D kept at one cluster
        for (int i = 1; i <= 80; ++i) put(*other, name(i));   // 32 entries a cluster
        for (const bool in_operation : {false, true}) {
            if (in_operation) mine->begin_operation();
            ASSERT_EQ(mine->stat(volume_path(name(80)), &st), 0);
            EXPECT_EQ(st.size, name(80).size());
            put(*mine, name(81));  // a slot after the other's last
            if (in_operation) mine->end_operation();
            ASSERT_EQ(other->remove(volume_path(name(81))), 0);
        }
        std::vector<std::string> names;
        ASSERT_EQ(mine->list(volume_path("D"), &names), 0);
        EXPECT_EQ(names.size(), 81u);
    }
}

// A directory's lookups by name follow every change the driver makes to it
// while it keeps it: new entries in a growing directory, removals, renames
// within it and out of it, a file made again in a freed slot.
TEST(FatDirectories, LookupsFollowEveryChangeOfAKeptDirectory) {
    MemoryDisk disk(testing::diskette_geometry(720));
    ASSERT_EQ(disk.volume->make_dir(volume_path("BIG")), 0);
    std::map<std::string, std::string> files;
    auto name = [](int i) { return "BIG\\F" + std::to_string(i) + ".DAT"; };
    disk.volume->begin_operation();
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(disk.put(name(i), std::to_string(i)), 0) << i;
        files[name(i)] = std::to_string(i);
    }
    for (int i = 0; i < 120; i += 3) {
        ASSERT_EQ(disk.volume->remove(volume_path(name(i))), 0) << i;
        files.erase(name(i));
    }
    for (int i = 1; i < 120; i += 9) {
        ASSERT_EQ(disk.volume->rename(volume_path(name(i)), volume_path("BIG\\R" + std::to_string(i))), 0);
        files["BIG\\R" + std::to_string(i)] = files[name(i)];
        files.erase(name(i));
    }
    ASSERT_EQ(disk.volume->rename(volume_path(name(2)), volume_path("OUT")), 0);
    files["OUT"] = files[name(2)];
    files.erase(name(2));
    for (int i = 0; i < 120; i += 6) {
        ASSERT_EQ(disk.put(name(i), "again"), 0) << i;
        files[name(i)] = "again";
    }
    ASSERT_EQ(disk.put(name(4), "over"), 0);
    files[name(4)] = "over";
    for (int i = 0; i < 120; ++i) {
        const auto kept = files.find(name(i));
        disk.stat(name(i), kept == files.end() ? 2 : 0);
        if (kept != files.end()) {
            EXPECT_EQ(disk.get(name(i)), kept->second) << i;
        }
    }
    disk.volume->end_operation();
    std::unique_ptr<Volume> fresh = disk.another();
    std::map<std::string, std::string> seen;
    for (const auto& [path, bytes] : testing::walk_volume(*fresh).files) seen[path] = bytes;
    EXPECT_EQ(seen, files);
}

// The directories on a path are found again after every change to the
// directory holding them, by this volume or by another program: renamed,
// removed, made again under the old name.
TEST(FatDirectories, PathsFollowTheirDirectoriesThroughEveryChange) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    ASSERT_EQ(disk.volume->make_dir(volume_path("D1")), 0);
    ASSERT_EQ(disk.put("D1\\F", "one"), 0);
    disk.volume->begin_operation();
    EXPECT_EQ(disk.get("D1\\F"), "one");
    ASSERT_EQ(disk.volume->rename(volume_path("D1"), volume_path("D2")), 0);
    disk.stat("D1\\F", 2);
    EXPECT_EQ(disk.get("D2\\F"), "one");
    ASSERT_EQ(disk.volume->make_dir(volume_path("D1")), 0);
    ASSERT_EQ(disk.put("D1\\F", "two"), 0);
    EXPECT_EQ(disk.get("D1\\F"), "two");
    disk.volume->end_operation();
    std::unique_ptr<Volume> other = disk.another();
    ASSERT_EQ(other->remove(volume_path("D2\\F")), 0);
    ASSERT_EQ(other->remove_dir(volume_path("D2")), 0);
    ASSERT_EQ(other->rename(volume_path("D1"), volume_path("D2")), 0);
    disk.volume->begin_operation();
    disk.stat("D1\\F", 2);
    EXPECT_EQ(disk.get("D2\\F"), "two");
    disk.volume->end_operation();
}

// Lookups that follow the directory's order, and one that does not, each
// find the first entry of the name, also where a later entry holds it too.
TEST(FatDirectories, LookupsInAndOutOfOrderFindTheFirstEntryOfAName) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    for (const char* name : {"A", "B", "C", "D"}) ASSERT_EQ(disk.put(name, name), 0);
    const std::size_t root = layout_of(disk.image->bytes).root_offset();
    std::copy_n(disk.image->bytes.begin() + static_cast<std::ptrdiff_t>(root), 11,
                disk.image->bytes.begin() + static_cast<std::ptrdiff_t>(root + 2 * 32));  // C named A
    ++disk.image->changes;
    disk.volume->begin_operation();
    for (const char* name : {"B", "A", "D", "A", "B"}) EXPECT_EQ(disk.get(name), name) << name;
    disk.stat("C", 2);
    disk.volume->end_operation();
}

// A store whose nth write fails, as a medium that fails once; it counts
// every write.
struct FailingStore final : testing::PassingStore {
    int writes = 0;
    int fail_from = 0;
    int write_at(std::uint64_t o, const void* b, std::size_t n) override {
        return ++writes == fail_from ? 32 : inner->write_at(o, b, n);
    }
};

// A volume over the disk's image through a FailingStore (*store), whose
// nth write fails (0: none fails, and they are counted).
std::unique_ptr<Volume> mount_failing(const MemoryDisk& disk, FailingStore** store, int fail_from = 0) {
    auto failing = std::make_unique<FailingStore>();
    *store = failing.get();
    failing->inner = make_memory_store(disk.image, true);
    failing->fail_from = fail_from;
    std::unique_ptr<Volume> v;
    EXPECT_EQ(mount_fat_volume(std::move(failing), &v), 0);
    return v;
}

// Every FAT copy of the image holds the same bytes.
bool fat_copies_agree(const std::vector<std::uint8_t>& bytes) {
    const fat::FatLayout l = layout_of(bytes);
    const auto copy = [&](std::uint32_t k) {
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(l.fat_offset(k));
        return std::vector<std::uint8_t>(at, at + static_cast<std::ptrdiff_t>(l.fat_bytes()));
    };
    for (std::uint32_t k = 1; k < l.fat_count; ++k) {
        if (copy(k) != copy(0)) return false;
    }
    return true;
}

// A copy that gives its source's stamp before writing gets it with the
// writes' own entry: the stamp set after them writes nothing more, and a
// different one still does.
TEST(FatStamps, AStampGivenBeforeTheWritesIsWrittenWithThem) {
    ZoneScope utc("UTC0");
    MemoryDisk disk(testing::diskette_geometry(1440));
    FailingStore* store = nullptr;  // fails no write: counts them
    std::unique_ptr<Volume> v = mount_failing(disk, &store);
    std::unique_ptr<VolumeFile> f;
    ASSERT_EQ(v->open(volume_path("COPY"), OpenHow::write, 0666, &f), 0);
    f->stamp_writes_with(1000000000, 0);
    const std::string data = pattern(3000, 4);
    std::size_t put = 0;
    ASSERT_EQ(f->write(data.data(), data.size(), &put), 0);
    HostStat st;
    ASSERT_EQ(f->info(&st), 0);
    EXPECT_EQ(st.mtime_sec, 1000000000);
    const int after_writes = store->writes;
    ASSERT_EQ(f->set_stamp(1000000001, 0), 0);  // the same even second
    EXPECT_EQ(store->writes, after_writes);
    ASSERT_EQ(f->set_stamp(1200000000, 0), 0);
    EXPECT_EQ(store->writes, after_writes + 1);
    f->close();
    EXPECT_EQ(disk.stat("COPY").mtime_sec, 1200000000);
    EXPECT_TRUE(testing::walk_volume(*disk.volume).files.at("COPY") == data);
}

// Whichever single write fails, in a new file's writing or in a
// replacement: both FAT copies agree, every cluster in use belongs to a
// file, and no file is lost (the replacement happened, or both files are
// as they were).
TEST(FatFailures, AFailedWriteLeavesTheFatInAgreementWithTheEntries) {
    const std::string old_config = pattern(3000, 1), new_config = pattern(1200, 2), data = pattern(5000, 3);
    for (int n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " fails");
        MemoryDisk disk(testing::diskette_geometry(1440));
        ASSERT_EQ(disk.put("CONFIG.SYS", old_config), 0);
        ASSERT_EQ(disk.put("CONFIG.NEW", new_config), 0);
        const std::uint64_t free_before = disk.free_bytes();
        FailingStore* store = nullptr;
        std::unique_ptr<Volume> v = mount_failing(disk, &store, n);
        std::unique_ptr<VolumeFile> f;
        std::size_t put = 0;
        int rc = v->open(volume_path("DATA"), OpenHow::write, 0666, &f);
        if (rc == 0) rc = f->write(data.data(), data.size(), &put);
        if (f) f->close();
        if (rc == 0) rc = v->replace(volume_path("CONFIG.NEW"), volume_path("CONFIG.SYS"));
        if (store->writes < n) break;  // every write has had its turn

        EXPECT_TRUE(fat_copies_agree(disk.image->bytes));
        const testing::WalkResult walk = testing::walk_volume(*disk.volume);
        EXPECT_EQ(walk.errors, 0);
        std::uint64_t used = 0;  // beyond the two files there at the start
        for (const auto& [name, bytes] : walk.files) used += (bytes.size() + 511) / 512 * 512;
        EXPECT_EQ(disk.free_bytes() + used, free_before + 6 * 512 + 3 * 512) << "clusters in use by no file";
        const bool replaced = walk.files.count("CONFIG.NEW") == 0;
        EXPECT_TRUE(walk.files.at("CONFIG.SYS") == (replaced ? new_config : old_config));
        if (!replaced) {
            EXPECT_TRUE(walk.files.at("CONFIG.NEW") == new_config);
        }
    }
}


int put_on(Volume& v, const std::string& path, const std::string& bytes) {
    std::unique_ptr<VolumeFile> f;
    int rc = v.open(volume_path(path), OpenHow::write, 0666, &f);
    std::size_t put = 0;
    if (rc == 0) rc = f->write(bytes.data(), bytes.size(), &put);
    const int closed = f ? f->close() : 0;
    return rc != 0 ? rc : closed;
}

// Inside one operation of the programs, each small file costs the image
// one write, of its data: the FAT copies and the entries go once, as the
// operation ends, and what waits is read back as written meanwhile.
TEST(FatBatching, AnOperationWritesTheFatAndTheEntriesOnce) {
    MemoryDisk disk(testing::diskette_geometry(1440));
    FailingStore* store = nullptr;  // fails no write: counts them
    std::unique_ptr<Volume> v = mount_failing(disk, &store);
    constexpr int files = 12;  // the root of a 1.44 MB diskette: no directory grows
    v->begin_operation();
    for (int i = 0; i < files; ++i) ASSERT_EQ(put_on(*v, "F" + std::to_string(i), pattern(600, i)), 0);
    EXPECT_EQ(store->writes, files);
    // Read back before any of it is on the image, from the entries kept
    // and, once they are forgotten, from the image and what waits.
    EXPECT_EQ(testing::walk_volume(*v).files.at("F3"), pattern(600, 3));
    v->others_may_have_written();
    EXPECT_EQ(store->writes, files + 3) << "every FAT copy, then the entries in one run";
    v->begin_operation();
    EXPECT_EQ(testing::walk_volume(*v).files.size(), std::size_t{files});
    v->end_operation();
    const testing::WalkResult seen = testing::walk_volume(*disk.another());
    ASSERT_EQ(seen.files.size(), std::size_t{files});
    for (int i = 0; i < files; ++i) EXPECT_EQ(seen.files.at("F" + std::to_string(i)), pattern(600, i));
}

// Whichever single write of an operation fails (a file's data, or what
// waited for the end, or what waited for a release of clusters): both FAT
// copies agree, every cluster in use belongs to a file, the file that was
// there is never lost, and the failure is reported by a call or by the
// sync that follows.
TEST(FatFailures, AFailureAmongAnOperationsWritesLeavesTheImageSound) {
    const std::string keep = pattern(700, 1), old = pattern(2000, 2);
    for (int n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " fails");
        MemoryDisk disk(testing::diskette_geometry(1440));
        const std::uint64_t blank = disk.free_bytes();
        ASSERT_EQ(disk.put("KEEP", keep), 0);
        ASSERT_EQ(disk.put("OLD", old), 0);
        FailingStore* store = nullptr;
        std::unique_ptr<Volume> v = mount_failing(disk, &store, n);
        v->begin_operation();
        int rc = put_on(*v, "A", pattern(1500, 3));
        if (rc == 0) rc = put_on(*v, "B", pattern(600, 4));
        if (rc == 0) rc = v->remove(volume_path("OLD"));
        if (rc == 0) rc = put_on(*v, "C", pattern(2500, 5));
        v->end_operation();
        const int synced = v->sync_medium();
        if (store->writes < n) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(synced, 0);
            break;  // every write has had its turn
        }
        EXPECT_TRUE(rc != 0 || synced != 0) << "a failed write reported as success";

        EXPECT_TRUE(fat_copies_agree(disk.image->bytes));
        const testing::WalkResult walk = testing::walk_volume(*disk.another());
        EXPECT_EQ(walk.errors, 0);
        std::uint64_t used = 0;
        for (const auto& [name, bytes] : walk.files) used += (bytes.size() + 511) / 512 * 512;
        EXPECT_EQ(disk.free_bytes() + used, blank) << "clusters in use by no file";
        EXPECT_EQ(walk.files.at("KEEP"), keep);
        if (walk.files.count("OLD") != 0) {
            EXPECT_EQ(walk.files.at("OLD"), old);
        }
    }
}

}  // namespace
}  // namespace kor
