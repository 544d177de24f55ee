// The FAT driver against the host's own FAT tools: images that mkfs.fat
// made and mtools filled are read by the driver; images the driver wrote are
// read back by mtools byte for byte and pass fsck.fat -n.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/image_store.h"
#include "tests/support/fat_tools.h"
#include "tests/support/passing_store.h"
#include "tests/support/volume_walk.h"

namespace kor {
namespace {

using testing::ToolImage;
using testing::volume_path;

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// body itself. The text naming what is missing becomes the skip message.
#define SKIP_WITHOUT_FAT_TOOLS()                                        \
    do {                                                                \
        const std::string missing = testing::missing_fat_tools();       \
        if (!missing.empty()) GTEST_SKIP() << missing;                  \
    } while (0)

struct Format {
    const char* name;
    unsigned size;  // kilobytes of a diskette, megabytes of a hard disk
    bool hard_disk;
};

const Format formats[] = {
    {"360 KB", 360, false},   {"720 KB", 720, false},   {"1.2 MB", 1200, false},
    {"1.44 MB", 1440, false}, {"2.88 MB", 2880, false}, {"FAT16 hard disk with MBR", 16, true},
};

std::unique_ptr<ToolImage> make_image(const Format& f) {
    return f.hard_disk ? ToolImage::hard_disk(f.size) : ToolImage::diskette(f.size);
}

// Opens the image on its own and lets go of it on return, before the tools or a mounted volume
// touch the file. EXPECT is used because ASSERT cannot stand in a function that returns a value;
// after a failed open the result is a default layout, with cluster_bytes() of 0.
fat::FatLayout layout_of(const ToolImage& image) {
    std::unique_ptr<ImageStore> store;
    fat::FatLayout l;
    EXPECT_EQ(open_image_file(image.path, &store), 0);
    if (store) {
        EXPECT_EQ(fat::find_fat_layout(*store, &l), 0);
    }
    return l;
}

// The i / 251 term keeps the bytes from repeating every 256: with seed 1, byte 0 is 7 but byte 256
// is 8 and byte 512 is 9. Sectors or clusters read in the wrong order therefore show up in a
// comparison, and the seed sets files of equal length apart.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return s;
}

// Files of 0, 1, a cluster and a cluster and one byte, and a subdirectory
// holding more entries than one cluster can: DOS path → bytes.
std::map<std::string, std::string> sample_files(std::size_t cluster) {
    std::map<std::string, std::string> files{
        {"EMPTY.DAT", ""},
        {"ONE.DAT", "1"},
        {"CLUSTER.DAT", pattern(cluster, 1)},
        {"CLUSTER1.DAT", pattern(cluster + 1, 2)},
        {"SUB\\DEEP\\X.TXT", "deep"},
    };
    // A directory entry takes 32 bytes, so a cluster of 1024 holds 32 of them while this makes 37
    // files, and SUB must grow past its first cluster. Sizes run from 0 in steps of 37 bytes, so
    // F36 has 1332 and needs a second cluster of its own.
    for (std::size_t i = 0; i < cluster / 32 + 5; ++i) {
        files["SUB\\F" + std::to_string(i) + ".DAT"] = pattern(i * 37, static_cast<unsigned>(i));
    }
    return files;
}

// Turns "SUB\X.TXT" into "::/SUB/X.TXT", the form in which mtools names a path on the image.
std::string mtools_path(const std::string& dos) {
    std::string out = "::/" + dos;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The free bytes mdir reports ("1 455 104 bytes free").
constexpr std::int64_t odd_stamp = 1000000001;  // stored as 1000000000

TEST(FatOracle, ReadsWhatTheToolsWrote) {
    SKIP_WITHOUT_FAT_TOOLS();
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        auto image = make_image(f);
        // The cluster size differs between formats, so it is read from the fresh image before the
        // sample files are chosen.
        const std::map<std::string, std::string> files = sample_files(layout_of(*image).cluster_bytes());
        image->mmd("::SUB");
        image->mmd("::SUB/DEEP");
        image->mcopy_in_tree(files, odd_stamp);
        image->mcopy_in("Long File Name.txt", "long", "::/", odd_stamp);
        image->mcopy_in("lower.txt", "lower", "::/", odd_stamp);  // case flags, no long name
        std::map<std::string, std::string> expected = files;
        // The driver knows a file by its short name only, so the long name is expected under the
        // alias that mtools stored beside it.
        expected["LONGFI~1.TXT"] = "long";
        expected["LOWER.TXT"] = "lower";

        auto volume = image->mount();
        ASSERT_TRUE(volume);
        const testing::WalkResult walk = testing::walk_volume(*volume);
        EXPECT_EQ(walk.errors, 0);
        // Comparing whole maps catches surplus files as well as missing or altered ones.
        EXPECT_EQ(walk.files, expected);
        for (const auto& [dos, bytes] : expected) {
            HostStat st;
            ASSERT_EQ(volume->stat(volume_path(dos), &st), 0) << dos;
            // FAT keeps modification times in steps of two seconds, so the odd second given to
            // mtools comes back one lower.
            EXPECT_EQ(st.mtime_sec, odd_stamp - 1) << dos;
            EXPECT_EQ(st.size, bytes.size()) << dos;
        }
        std::uint64_t free = 0, total = 0;
        ASSERT_EQ(volume->space(&free, &total), 0);
        EXPECT_EQ(free, image->free_bytes());
        EXPECT_EQ(volume->removable(), f.hard_disk ? 0 : 1);
    }
}

// Writes the sample files with the driver, and moves a few things about
// the way an installation does.
void write_with_driver(Volume& v, const std::map<std::string, std::string>& files) {
    // Directories come first because the files below are opened inside them. The lower-case "sub"
    // is reached as SUB from the next line on, which also tests that names are stored in capitals.
    // A failed ASSERT in this helper leaves only the helper; the calling test runs on.
    ASSERT_EQ(v.make_dir(volume_path("sub")), 0);
    ASSERT_EQ(v.make_dir(volume_path("SUB\\DEEP")), 0);
    ASSERT_EQ(v.make_dir(volume_path("GONE")), 0);
    for (const auto& [dos, bytes] : files) {
        std::unique_ptr<VolumeFile> file;
        ASSERT_EQ(v.open(volume_path(dos), OpenHow::write, 0666, &file), 0) << dos;
        std::size_t put = 0;
        // For EMPTY.DAT this is a write of 0 bytes, which must succeed too.
        ASSERT_EQ(file->write(bytes.data(), bytes.size(), &put), 0) << dos;
        ASSERT_EQ(file->set_stamp(odd_stamp, 0), 0);
        ASSERT_EQ(file->close(), 0);
    }
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(v.open(volume_path("TEMP.$$$"), OpenHow::write_new, 0666, &file), 0);
    std::size_t put = 0;
    ASSERT_EQ(file->write("replaced", 8, &put), 0);
    file->close();
    ASSERT_EQ(v.open(volume_path("OLD.CFG"), OpenHow::write, 0666, &file), 0);
    ASSERT_EQ(file->write("old config", 10, &put), 0);
    file->close();
    // The content of TEMP.$$$ takes over the name OLD.CFG and then moves on to CONFIG.SYS, so one
    // file holding "replaced" is left of the two.
    ASSERT_EQ(v.replace(volume_path("TEMP.$$$"), volume_path("OLD.CFG")), 0);
    ASSERT_EQ(v.rename(volume_path("OLD.CFG"), volume_path("CONFIG.SYS")), 0);
    ASSERT_EQ(v.make_dir(volume_path("GONE\\MOVED")), 0);
    // Moving a directory to another parent also has to change its \"..\" entry, which names the
    // parent's first cluster; fsck.fat looks at this afterwards.
    ASSERT_EQ(v.rename(volume_path("GONE\\MOVED"), volume_path("SUB\\MOVED")), 0);
    ASSERT_EQ(v.rename(volume_path("ONE.DAT"), volume_path("SUB\\MOVED\\ONE.DAT")), 0);
    // GONE can go only now that MOVED has left it empty.
    ASSERT_EQ(v.remove_dir(volume_path("GONE")), 0);
}

TEST(FatOracle, ToolsReadWhatTheDriverWrote) {
    SKIP_WITHOUT_FAT_TOOLS();
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        auto image = make_image(f);
        std::map<std::string, std::string> files = sample_files(layout_of(*image).cluster_bytes());
        {
            // The volume lives in this inner block so that it is released before the tools open
            // the same file; anything it still had to write is then on the image.
            auto volume = image->mount();
            ASSERT_TRUE(volume);
            write_with_driver(*volume, files);
        }
        EXPECT_EQ(image->fsck_report(), "");
        // From here `files` is brought in line with the moves write_with_driver made. The bytes of
        // ONE.DAT are copied to the new path before the old key is erased.
        files["CONFIG.SYS"] = "replaced";
        files["SUB\\MOVED\\ONE.DAT"] = files["ONE.DAT"];
        files.erase("ONE.DAT");
        EXPECT_EQ(image->mcopy_out_all(), files);
        // Directories are not in `files`, so they are listed by hand. Both lists are sorted
        // because the order on the disk follows the entries, not the names.
        std::vector<std::string> expected_listing{"::/SUB/", "::/SUB/DEEP/", "::/SUB/MOVED/"};
        for (const auto& [dos, bytes] : files) expected_listing.push_back(mtools_path(dos));
        std::vector<std::string> listing = image->mdir_all();
        std::sort(listing.begin(), listing.end());
        std::sort(expected_listing.begin(), expected_listing.end());
        EXPECT_EQ(listing, expected_listing);
        // The tools and the driver agree on the free space after it all.
        auto volume = image->mount();
        std::uint64_t free = 0, total = 0;
        ASSERT_EQ(volume->space(&free, &total), 0);
        EXPECT_EQ(free, image->free_bytes());
    }
}

TEST(FatOracle, LongNamesStayIntactAndLeaveWithTheirEntry) {
    SKIP_WITHOUT_FAT_TOOLS();
    auto image = ToolImage::diskette(1440);
    image->mcopy_in("Long File Name.txt", "gone", "::/", odd_stamp);
    image->mcopy_in("Another Long Name.doc", "renamed", "::/", odd_stamp);
    image->mcopy_in("Keep This Long One.txt", "kept", "::/", odd_stamp);
    image->mcopy_in("MixedCase.Txt", "moved", "::/", odd_stamp);
    {
        auto v = image->mount();
        ASSERT_TRUE(v);
        std::vector<std::string> names;
        ASSERT_EQ(v->list({}, &names), 0);
        // The names are expected in the order of their directory entries, which is the order of
        // the copies above.
        EXPECT_EQ(names, (std::vector<std::string>{"LONGFI~1.TXT", "ANOTHE~1.DOC", "KEEPTH~1.TXT", "MIXEDC~1.TXT"}));
        // Each step treats a long name differently: remove and rename must drop its parts along
        // with the old entry, while the append below keeps the entry and so must keep the long
        // name. The lower-case alias must find its file as well.
        ASSERT_EQ(v->remove(volume_path("longfi~1.txt")), 0);
        ASSERT_EQ(v->rename(volume_path("ANOTHE~1.DOC"), volume_path("SHORT.DOC")), 0);
        ASSERT_EQ(v->make_dir(volume_path("SUB")), 0);
        ASSERT_EQ(v->rename(volume_path("MIXEDC~1.TXT"), volume_path("SUB\\MOVED.TXT")), 0);
        std::unique_ptr<VolumeFile> f;
        ASSERT_EQ(v->open(volume_path("KEEPTH~1.TXT"), OpenHow::append, 0666, &f), 0);
        std::size_t put = 0;
        ASSERT_EQ(f->write(" and more", 9, &put), 0);
        f->close();
        // New names never take a slot inside another entry's long name.
        for (int i = 0; i < 6; ++i) {
            // Removing and renaming have freed slots between the remaining entries. Long-name
            // parts must stand directly before their short entry, so a new name placed among them
            // would cut the long name off.
            ASSERT_EQ(v->open(volume_path("N" + std::to_string(i)), OpenHow::write, 0666, &f), 0);
            f->close();
        }
    }
    EXPECT_EQ(image->fsck_report(), "");
    const std::vector<std::string> listing = image->mdir_all();
    for (const char* there : {"::/Keep This Long One.txt", "::/SHORT.DOC", "::/SUB/MOVED.TXT"}) {
        EXPECT_NE(std::find(listing.begin(), listing.end(), there), listing.end()) << there;
    }
    for (const char* gone : {"::/Long File Name.txt", "::/Another Long Name.doc", "::/MixedCase.Txt"}) {
        EXPECT_EQ(std::find(listing.begin(), listing.end(), gone), listing.end()) << gone;
    }
    bool ok = false;
    // Fetching by the long name proves that it still belongs to the entry, and the content shows
    // that the append arrived.
    EXPECT_EQ(image->mcopy_out("::/Keep This Long One.txt", &ok), "kept and more");
}

TEST(FatOracle, FullMediaStayValid) {
    SKIP_WITHOUT_FAT_TOOLS();
    auto image = ToolImage::diskette(360);
    std::string kept;
    {
        auto v = image->mount();
        ASSERT_TRUE(v);
        std::uint64_t free = 0, total = 0;
        ASSERT_EQ(v->space(&free, &total), 0);
        std::unique_ptr<VolumeFile> f;
        ASSERT_EQ(v->open(volume_path("BIG.DAT"), OpenHow::write, 0666, &f), 0);
        // Asks for 3000 bytes more than there is room for, so the write must stop part way.
        const std::string big = pattern(static_cast<std::size_t>(free) + 3000, 4);
        std::size_t put = 0;
        // 28 is the driver's answer when there is no room. The write still reports what it stored,
        // here every free byte, and that part must stay in the file.
        EXPECT_EQ(f->write(big.data(), big.size(), &put), 28);
        EXPECT_EQ(put, free);
        kept = big.substr(0, put);
        f->close();
        // A directory needs a cluster for its own entries, so it fails here. An empty file needs
        // only a root entry and can still be made; its first byte then fails for want of a
        // cluster.
        EXPECT_EQ(v->make_dir(volume_path("DIR")), 28);
        ASSERT_EQ(v->open(volume_path("EMPTY"), OpenHow::write, 0666, &f), 0);
        EXPECT_EQ(f->write("x", 1, &put), 28);
        f->close();
    }
    EXPECT_EQ(image->fsck_report(), "");
    bool ok = false;
    EXPECT_EQ(image->mcopy_out("::/BIG.DAT", &ok), kept);
    EXPECT_EQ(image->free_bytes(), 0u);

    // The second disk runs out of root entries instead: the root directory of FAT12 has a fixed
    // size and cannot grow, so opening a new file fails although the writes before it succeeded.
    auto roomless = ToolImage::diskette(360);
    {
        auto v = roomless->mount();
        ASSERT_TRUE(v);
        int made = 0;
        std::unique_ptr<VolumeFile> f;
        int rc = 0;
        while ((rc = v->open(volume_path("F" + std::to_string(made)), OpenHow::write, 0666, &f)) == 0) {
            std::size_t put = 0;
            ASSERT_EQ(f->write("x", 1, &put), 0);
            f->close();
            // Ends the test if the driver never reports a full root directory.
            ASSERT_LT(++made, 1000);
        }
        EXPECT_EQ(rc, 28);
        EXPECT_EQ(made, 111);  // a 360 KB diskette's 112 root entries, less the label
        EXPECT_EQ(v->make_dir(volume_path("DIR")), 28);
    }
    EXPECT_EQ(roomless->fsck_report(), "");
}

TEST(FatOracle, ImagesOnlyReadAreNeverWritten) {
    SKIP_WITHOUT_FAT_TOOLS();
    auto image = ToolImage::diskette(720);
    image->mmd("::SUB");
    image->mcopy_in("Long File Name.txt", pattern(5000, 3), "::/SUB/", odd_stamp);
    image->mcopy_in("f.txt", "f", "::/", odd_stamp);
    // A fixed stamp in the past makes a later write visible, since writing would set the file's
    // time to the present.
    testing::set_host_mtime(image->path, 1200000000);
    const std::string before = testing::read_host_file(image->path);

    // A writable image only read: not a byte, not a stamp.
    {
        auto v = image->mount();
        ASSERT_TRUE(v);
        const testing::WalkResult walk = testing::walk_volume(*v);
        EXPECT_EQ(walk.files.size(), 2u);
        std::uint64_t free = 0, total = 0;
        EXPECT_EQ(v->space(&free, &total), 0);
    }
    // Checked after the volume is gone, so a write made on release would show too.
    EXPECT_EQ(testing::host_mtime(image->path), 1200000000);

    // A write-protected image (no write bit, even for root): every change is
    // 13 and nothing is written.
    ASSERT_EQ(::chmod(image->path.c_str(), 0444), 0);
    std::unique_ptr<ImageStore> store;
    ASSERT_EQ(open_image_file(image->path, &store), 0);
    EXPECT_FALSE(store->writable());
    std::unique_ptr<Volume> v;
    ASSERT_EQ(mount_fat_volume(std::move(store), &v), 0);
    std::unique_ptr<VolumeFile> f;
    // Each kind of change is tried, on new and on existing names, and the walk that follows shows
    // that reading still works after the refusals.
    EXPECT_EQ(v->open(volume_path("NEW"), OpenHow::write, 0666, &f), 13);
    EXPECT_EQ(v->open(volume_path("F.TXT"), OpenHow::append, 0666, &f), 13);
    EXPECT_EQ(v->remove(volume_path("F.TXT")), 13);
    EXPECT_EQ(v->make_dir(volume_path("D")), 13);
    EXPECT_EQ(v->rename(volume_path("F.TXT"), volume_path("G.TXT")), 13);
    EXPECT_EQ(v->set_stamp(volume_path("F.TXT"), 0, 0), 13);
    EXPECT_EQ(testing::walk_volume(*v).files.size(), 2u);
    // Released before the comparison, so that closing the volume is covered by it as well.
    v.reset();
    EXPECT_EQ(testing::read_host_file(image->path), before);
    EXPECT_EQ(testing::host_mtime(image->path), 1200000000);
    ::chmod(image->path.c_str(), 0644);
}

TEST(FatOracle, TwoVolumesOverOneImageFile) {
    SKIP_WITHOUT_FAT_TOOLS();
    // As appxfer and the korcmd it starts: two openings of one image, each
    // trusting what it holds only while the file is unchanged. The writes
    // follow each other within one stamp step of the host's clock.
    auto image = ToolImage::diskette(1440);
    // Both volumes stay mounted through all the steps below, so neither gets a fresh view by being
    // mounted again.
    auto a = image->mount();
    auto b = image->mount();
    ASSERT_TRUE(a && b);
    std::map<std::string, std::string> files;
    auto put = [&](Volume& v, const std::string& name, std::size_t size) {
        std::unique_ptr<VolumeFile> f;
        ASSERT_EQ(v.open(volume_path(name), OpenHow::write, 0666, &f), 0);
        // Stored in `files` before the write, which takes its bytes from there; the size doubles
        // as the seed, so files of different sizes also differ in content.
        files[name] = pattern(size, static_cast<unsigned>(size));
        std::size_t n = 0;
        ASSERT_EQ(f->write(files[name].data(), size, &n), 0);
        f->close();
    };
    // The two take turns so that each must notice the other's changes: if `a` still used its old
    // FAT for A2, it could hand out clusters that B1 already holds. Later `b` removes a file `a`
    // made, and `a` writes into a directory `b` has just made.
    put(*a, "A1", 3000);
    put(*b, "B1", 5000);
    put(*a, "A2", 7000);
    ASSERT_EQ(b->remove(volume_path("A1")), 0);
    files.erase("A1");
    put(*a, "A3", 6000);
    ASSERT_EQ(b->make_dir(volume_path("DIR")), 0);
    put(*a, "DIR\\A4", 2000);
    put(*b, "B2", 1000);
    a.reset();
    b.reset();
    EXPECT_EQ(image->fsck_report(), "");
    for (const auto& [name, bytes] : files) {
        bool ok = false;
        EXPECT_EQ(image->mcopy_out(mtools_path(name), &ok), bytes) << name;
    }
}

// Passes every write on and keeps it, so that the image a crash after any
// one of them would leave can be made again.
struct RecordingStore final : testing::PassingStore {
    std::vector<std::pair<std::uint64_t, std::string>> writes;
    int write_at(std::uint64_t o, const void* b, std::size_t n) override {
        // Keeps a copy, since the caller's buffer need not outlive the call. The list is in the
        // order of the calls, which is the order the replay needs.
        writes.emplace_back(o, std::string(static_cast<const char*>(b), n));
        return inner->write_at(o, b, n);
    }
};

// One operation of the programs that writes new files into two
// directories, makes one, removes a file, cuts one short and moves one
// (its FAT and entries waiting for its end, or for the releases): a crash
// after any of its writes leaves an image fsck.fat finds at most lost
// clusters in, with the file it never touched as it was.
TEST(FatOracle, ACrashAfterAnyWriteOfAnOperationIsHarmless) {
    SKIP_WITHOUT_FAT_TOOLS();
    auto image = ToolImage::diskette(1440);
    image->mcopy_in("KEEP.TXT", pattern(3000, 1), "::/", 1000000000);
    image->mcopy_in("OLD.BIN", pattern(5000, 2), "::/", 1000000000);
    image->mcopy_in("BIG.BIN", pattern(8000, 3), "::/", 1000000000);
    const std::string before = testing::read_host_file(image->path);
    auto memory = make_memory_image(std::vector<std::uint8_t>(before.begin(), before.end()));
    auto recording = std::make_unique<RecordingStore>();
    // The mount below takes ownership of the store, so this plain pointer is the way back to the
    // recorded writes; it is valid while `v` lives.
    RecordingStore* store = recording.get();
    store->inner = make_memory_store(memory, true);
    std::unique_ptr<Volume> v;
    ASSERT_EQ(mount_fat_volume(std::move(recording), &v), 0);
    auto put = [&](const std::string& name, std::size_t size, unsigned seed) {
        std::unique_ptr<VolumeFile> f;
        ASSERT_EQ(v->open(volume_path(name), OpenHow::write, 0666, &f), 0);
        const std::string bytes = pattern(size, seed);
        std::size_t n = 0;
        ASSERT_EQ(f->write(bytes.data(), bytes.size(), &n), 0);
        ASSERT_EQ(f->close(), 0);
    };
    v->begin_operation();
    put("A", 1500, 4);
    put("B", 600, 5);
    ASSERT_EQ(v->make_dir(volume_path("SUB")), 0);
    put("SUB\\C", 2500, 6);
    ASSERT_EQ(v->remove(volume_path("OLD.BIN")), 0);
    // Writes over the 8000 bytes of BIG.BIN with 700, which frees clusters in the middle of the
    // operation.
    put("BIG.BIN", 700, 7);
    ASSERT_EQ(v->rename(volume_path("A"), volume_path("SUB\\A2")), 0);
    put("D", 1200, 8);
    v->end_operation();
    // Read after end_operation, so that the writes held back until then are in the list. Without
    // enough of them the loop below would prove little or nothing.
    ASSERT_GT(store->writes.size(), 3u);
    std::string bytes = before;
    for (std::size_t k = 0; k < store->writes.size(); ++k) {
        const auto& [offset, data] = store->writes[k];
        // `bytes` gathers the writes one by one, so in round k it is the image as a crash right
        // after write k + 1 would leave it. Putting in as many bytes as are taken out keeps every
        // later offset right.
        bytes.replace(static_cast<std::size_t>(offset), data.size(), data);
        SCOPED_TRACE("after write " + std::to_string(k + 1) + " of " + std::to_string(store->writes.size()));
        // The recorded operation ran in memory; the file on the host serves only to show each
        // state to the tools, and is closed before they read it.
        std::FILE* f = std::fopen(image->path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        const std::string report = image->fsck_report();
        EXPECT_TRUE(testing::fsck_only_harmless(report)) << report;
        bool ok = false;
        // The && makes sure that mcopy_out has set `ok` before it is read.
        EXPECT_TRUE(image->mcopy_out("::/KEEP.TXT", &ok) == pattern(3000, 1) && ok);
        // After the last write the operation is complete, so even lost clusters are no longer
        // allowed, and the moved and the shortened file must have their new content.
        if (k + 1 == store->writes.size()) {
            EXPECT_EQ(report, "");
            EXPECT_TRUE(image->mcopy_out("::/SUB/A2", &ok) == pattern(1500, 4) && ok);
            EXPECT_TRUE(image->mcopy_out("::/BIG.BIN", &ok) == pattern(700, 7) && ok);
        }
    }
}

}  // namespace
}  // namespace kor
