// Damaged and crafted FAT images: the driver neither crashes nor loops nor
// reaches outside the image, reports 32 for what it cannot trust, and never
// writes an image that it only reads.
#include <gtest/gtest.h>

#include <random>

#include "platform/fat/fat_format.h"
#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/image_store.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/volume_walk.h"

namespace kor {
namespace {

using testing::volume_path;

// A 1.44 MB image written by the driver: A.DAT of three clusters, B.DAT,
// DIR holding SUB and a file. Offsets are found through the layout.
struct GoodImage {
    std::vector<std::uint8_t> bytes;
    fat::FatLayout layout;

    // Builds the image through the driver itself, then takes the snapshot and the layout from it.
    // The checks directly in this body are EXPECT, because gtest's ASSERT macros return from the
    // function and cannot stand in a constructor.
    GoodImage() {
        auto image = make_memory_image(testing::make_fat_image(testing::diskette_geometry(1440)));
        std::unique_ptr<Volume> v;
        EXPECT_EQ(mount_fat_volume(make_memory_store(image, true), &v), 0);
        put(*v, "A.DAT", std::string(1300, 'a'));
        put(*v, "B.DAT", "b");
        EXPECT_EQ(v->make_dir(volume_path("DIR")), 0);
        EXPECT_EQ(v->make_dir(volume_path("DIR\\SUB")), 0);
        put(*v, "DIR\\SUB\\C.DAT", "c");
        // Copied only after the last file is closed. The tests damage copies of these bytes, so
        // one GoodImage can serve every case of a test.
        bytes = image->bytes;
        auto store = make_memory_store(image, false);
        // The layout is read back from the finished image, so the offsets used for damage follow
        // its boot sector and not constants written here.
        EXPECT_EQ(fat::find_fat_layout(*store, &layout), 0);
    }
    // An ASSERT failing here ends only this helper: the caller runs on, with the failure recorded.
    static void put(Volume& v, const std::string& path, const std::string& data) {
        std::unique_ptr<VolumeFile> f;
        ASSERT_EQ(v.open(volume_path(path), OpenHow::write, 0666, &f), 0);
        std::size_t n = 0;
        ASSERT_EQ(f->write(data.data(), data.size(), &n), 0);
        f->close();
    }
    // Root entries: 0 A.DAT, 1 B.DAT, 2 DIR; DIR's: 2 SUB, after "." "..".
    std::size_t root_entry(int i) const { return static_cast<std::size_t>(layout.root_offset()) + 32 * i; }
    // Reads the undamaged snapshot, never a case's edited copy, so an edit gets the original
    // cluster numbers whatever it has already changed. 26 is the offset of the first cluster
    // within a 32-byte entry.
    std::uint32_t cluster_of(std::size_t entry) const { return fat::get_u16(bytes, entry + 26); }
    // Counts from the start of DIR's first cluster, so it holds only for entries inside that one
    // cluster: 512 / 32 = 16 of them on this diskette.
    std::size_t dir_entry(int i) const {
        return static_cast<std::size_t>(layout.cluster_offset(cluster_of(root_entry(2)))) + 32 * i;
    }
};

// FAT12: sets entry `cluster` in every copy.
void set_fat12(std::vector<std::uint8_t>& b, const fat::FatLayout& l, std::uint32_t cluster, std::uint32_t value) {
    // Both copies get the same value, so a case shows a bad chain and not two FATs that disagree.
    for (std::uint32_t copy = 0; copy < l.fat_count; ++copy) {
        // An entry takes a byte and a half: cluster 4 starts at byte 6, cluster 5 at byte 7,
        // sharing that byte with cluster 4.
        const std::size_t at = static_cast<std::size_t>(l.fat_offset(copy)) + cluster + cluster / 2;
        // An odd cluster owns the high half of its first byte and all of the second. The low half
        // belongs to the cluster before it and must be kept. Setting cluster 3 to 0xF00 clears the
        // high half of byte 4 and makes byte 5 0xF0.
        if (cluster & 1) {
            b[at] = static_cast<std::uint8_t>((b[at] & 0x0F) | ((value << 4) & 0xF0));
            b[at + 1] = static_cast<std::uint8_t>(value >> 4);
        } else {
            // An even cluster owns its whole first byte and the low half of the second, whose high
            // half is the next cluster's. Setting cluster 2 to 0xF00 makes byte 3 0x00 and the low
            // half of byte 4 0xF.
            b[at] = static_cast<std::uint8_t>(value & 0xFF);
            b[at + 1] = static_cast<std::uint8_t>((b[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
}

// Each case damages one chain or entry of a fresh copy. The volume must still mount, the files
// elsewhere must stay readable, and every call on the damaged file must give 32 without a write.
TEST(FatHostile, BrokenChainsAndCyclesAreTheirOwnFailure) {
    const GoodImage good;
    const std::uint32_t a = good.cluster_of(good.root_entry(0));
    using Edit = void (*)(const GoodImage&, std::vector<std::uint8_t>&, std::uint32_t a);
    struct Case {
        const char* name;
        Edit edit;
        const char* failing;          // the path that must give 32 to open, or nullptr
        std::size_t files_readable;   // of the three
        bool dir_listed;
    };
    // The edits count on A.DAT lying in a, a + 1 and a + 2, as written to an empty diskette. Three
    // clusters hold 1536 bytes, so a size of 1537 is the smallest that overruns them. 0xF00 is
    // 3840, past the last cluster of a 1.44 MB diskette (2848). In the three directory cases the
    // file lost is C.DAT, which leaves A.DAT and B.DAT as the two readable ones.
    const Case cases[] = {
        {"a chain looping back", [](const GoodImage& g, auto& b, std::uint32_t a) { set_fat12(b, g.layout, a + 2, a); },
         "A.DAT", 2, true},
        {"a chain running into a free cluster",
         [](const GoodImage& g, auto& b, std::uint32_t a) { set_fat12(b, g.layout, a + 1, 0); }, "A.DAT", 2, true},
        {"a cluster out of range",
         [](const GoodImage& g, auto& b, std::uint32_t a) { set_fat12(b, g.layout, a, 0xF00); }, "A.DAT", 2, true},
        {"a bad-cluster mark inside",
         [](const GoodImage& g, auto& b, std::uint32_t a) { set_fat12(b, g.layout, a, 0xFF7); }, "A.DAT", 2, true},
        {"a first cluster out of range",
         [](const GoodImage& g, auto& b, std::uint32_t) { fat::put_u16(b, g.root_entry(0) + 26, 0xFFF0); }, "A.DAT", 2,
         true},
        {"a size beyond the chain",
         [](const GoodImage& g, auto& b, std::uint32_t) { fat::put_u32(b, g.root_entry(0) + 28, 1537); }, "A.DAT", 2,
         true},
        {"a size without a chain",
         [](const GoodImage& g, auto& b, std::uint32_t) { fat::put_u16(b, g.root_entry(1) + 26, 0); }, "B.DAT", 2,
         true},
        {"a directory's chain looping",
         [](const GoodImage& g, auto& b, std::uint32_t) {
             // DIR's single cluster now names itself as its successor. Its entry in the root is
             // untouched, so DIR is still listed.
             const std::uint32_t dir = g.cluster_of(g.root_entry(2));
             set_fat12(b, g.layout, dir, dir);
         },
         nullptr, 2, true},
        {"a subdirectory leading to the root",
         [](const GoodImage& g, auto& b, std::uint32_t) { fat::put_u16(b, g.root_entry(2) + 26, 0); }, nullptr, 2,
         false},
        {"a subdirectory leading to its parent",
         [](const GoodImage& g, auto& b, std::uint32_t) {
             // SUB now starts at DIR's own cluster, so a walk that trusted it would go down
             // DIR\SUB\SUB without end.
             fat::put_u16(b, g.dir_entry(2) + 26, static_cast<std::uint16_t>(g.cluster_of(g.root_entry(2))));
         },
         nullptr, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good.bytes;
        c.edit(good, bytes, a);
        auto image = make_memory_image(bytes);
        std::unique_ptr<Volume> v;
        // Damage to one chain must not cost the whole volume, so a refused mount fails the test
        // here.
        ASSERT_EQ(mount_fat_volume(make_memory_store(image, true), &v), 0);
        const testing::WalkResult walk = testing::walk_volume(*v);
        EXPECT_EQ(walk.files.size(), c.files_readable);
        std::vector<std::string> root;
        ASSERT_EQ(v->list({}, &root), 0);
        EXPECT_EQ(std::count(root.begin(), root.end(), "DIR"), c.dir_listed ? 1 : 0);
        std::unique_ptr<VolumeFile> f;
        // The directory cases name no failing file; for them the walk, the listing and the
        // unchanged image are the whole check.
        if (c.failing) {
            EXPECT_EQ(v->open(volume_path(c.failing), OpenHow::read, 0, &f), 32);
            // What needs the broken chain fails before it writes.
            EXPECT_EQ(v->open(volume_path(c.failing), OpenHow::append, 0666, &f), 32);
            EXPECT_EQ(v->remove(volume_path(c.failing)), 32);
            EXPECT_EQ(v->open(volume_path(c.failing), OpenHow::write, 0666, &f), 32);
        }
        // Compared after the refused calls as well as the reads, so a call that wrote something
        // before returning 32 is caught. Equal bytes alone would not reveal a write that stored
        // the same values, hence the count below.
        EXPECT_EQ(image->bytes, bytes);
        EXPECT_EQ(image->changes, 0u);
    }
}

// Two entries claiming one cluster: every member that reads or changes
// either one's data, or would free its clusters, is 32 and writes nothing;
// a rename only moves the entry; files elsewhere stay writable.
TEST(FatHostile, CrossLinkedEntriesAreRefusedWholly) {
    const GoodImage good;
    using Edit = void (*)(const GoodImage&, std::vector<std::uint8_t>&);
    // A case without a damaged directory must name at least two files, since the rename further
    // down takes damaged[1].
    struct Case {
        const char* name;
        Edit edit;
        std::vector<const char*> damaged;  // files
        const char* damaged_dir;           // a directory nothing may be made in, or nullptr
    };
    // In the second case B.DAT's chain becomes its own cluster, then a + 1 and a + 2, where a is
    // A.DAT's first. The first clusters still differ and B.DAT's single byte lies in a cluster of
    // its own, yet both files count as damaged because the chains meet later.
    const Case cases[] = {
        {"two entries with one first cluster",
         [](const GoodImage& g, auto& b) {
             fat::put_u16(b, g.root_entry(1) + 26, static_cast<std::uint16_t>(g.cluster_of(g.root_entry(0))));
         },
         {"A.DAT", "B.DAT"}, nullptr},
        {"a chain running into another's middle",
         [](const GoodImage& g, auto& b) {
             set_fat12(b, g.layout, g.cluster_of(g.root_entry(1)), g.cluster_of(g.root_entry(0)) + 1);
         },
         {"A.DAT", "B.DAT"}, nullptr},
        {"a file chain running into a directory",
         [](const GoodImage& g, auto& b) {
             set_fat12(b, g.layout, g.cluster_of(g.root_entry(1)), g.cluster_of(g.root_entry(2)));
         },
         {"B.DAT"}, "DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good.bytes;
        c.edit(good, bytes);
        auto image = make_memory_image(bytes);
        std::unique_ptr<Volume> v;
        ASSERT_EQ(mount_fat_volume(make_memory_store(image, true), &v), 0);
        std::unique_ptr<VolumeFile> f;
        for (const char* name : c.damaged) {
            SCOPED_TRACE(name);
            for (OpenHow how : {OpenHow::read, OpenHow::write, OpenHow::append, OpenHow::read_write,
                                OpenHow::write_new}) {
                EXPECT_EQ(v->open(volume_path(name), how, 0666, &f), 32);
            }
            EXPECT_EQ(v->remove(volume_path(name)), 32);
            // The damaged file is tried on both sides of a replace, with a sound file as the
            // other.
            EXPECT_EQ(v->replace(volume_path("DIR\\SUB\\C.DAT"), volume_path(name)), 32);
            EXPECT_EQ(v->replace(volume_path(name), volume_path("DIR\\SUB\\C.DAT")), 32);
        }
        // Each of these would change DIR, or an entry stored in it: SUB's stamp lies in DIR's
        // cluster, which B.DAT's chain also claims. Unlike a cross-linked file, the directory may
        // not be renamed either.
        if (c.damaged_dir != nullptr) {
            const std::string dir = c.damaged_dir;
            EXPECT_EQ(v->open(volume_path(dir + "\\NEW.DAT"), OpenHow::write, 0666, &f), 32);
            EXPECT_EQ(v->make_dir(volume_path(dir + "\\NEWDIR")), 32);
            EXPECT_EQ(v->rename(volume_path(dir), volume_path("MOVED")), 32);
            EXPECT_EQ(v->remove_dir(volume_path(dir + "\\SUB")), 32);
            EXPECT_EQ(v->set_stamp(volume_path(dir + "\\SUB"), 700000000, 0), 32);
        }
        // Has to come before the rename and the writes below, which are meant to succeed and do
        // change the image.
        EXPECT_EQ(image->bytes, bytes) << "nothing written";
        if (c.damaged_dir == nullptr) {
            EXPECT_EQ(v->rename(volume_path(c.damaged[1]), volume_path("MOVED.DAT")), 0);
        }
        // Allowed even where DIR is damaged: C.DAT's entry lies in SUB's cluster, and DIR is only
        // read on the way. Growing from 1 to 5000 bytes takes ten clusters, so new ones must be
        // found without touching the shared ones.
        GoodImage::put(*v, "DIR\\SUB\\C.DAT", std::string(5000, 'w'));
        GoodImage::put(*v, "NEW.DAT", std::string(3000, 'n'));
        const testing::WalkResult walk = testing::walk_volume(*v);
        EXPECT_EQ(walk.files.at("DIR\\SUB\\C.DAT"), std::string(5000, 'w'));
        EXPECT_EQ(walk.files.at("NEW.DAT"), std::string(3000, 'n'));
    }
}

// Random bytes over the boot sector, the FATs, the root directory or a
// subdirectory, many times: mount, walk and read everything, then try a few
// changes on a copy. Only the changes may write.
TEST(FatHostile, RandomDamageNeverCrashesOrWritesWhatIsOnlyRead) {
    const GoodImage good;
    const fat::FatLayout& l = good.layout;
    struct Region {
        std::size_t from, size;
    };
    // Covers the start of the boot sector, the start of both FAT copies, and the first four
    // entries of the root and of DIR. The FATs are damaged one at a time, so here, unlike in the
    // tests above, the copies can differ.
    const Region regions[] = {
        {0, 64},
        {static_cast<std::size_t>(l.fat_offset(0)), 64},
        {static_cast<std::size_t>(l.fat_offset(1)), 64},
        {static_cast<std::size_t>(l.root_offset()), 128},
        {good.dir_entry(0), 128},
    };
    // A fixed seed gives the same damage on every run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 random(12);
    int mounted = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<std::uint8_t> bytes = good.bytes;
        // The regions take turns, 120 rounds each. The 5 is the length of the table above and must
        // change with it.
        const Region& r = regions[round % 5];
        const int flips = 1 + static_cast<int>(random() % 8);
        // The new byte is drawn before its position, as C++17 evaluates the right side of an
        // assignment first. A position may come up twice or receive the value it already had, so a
        // round can change fewer bytes than `flips`.
        for (int i = 0; i < flips; ++i) bytes[r.from + random() % r.size] = static_cast<std::uint8_t>(random());
        auto image = make_memory_image(bytes);
        std::unique_ptr<Volume> v;
        // Refusing the image is a proper answer to damage; such a round ends here and is not
        // counted.
        if (mount_fat_volume(make_memory_store(image, true), &v) != 0) continue;
        ++mounted;
        testing::walk_volume(*v);
        std::uint64_t free = 0, total = 0;
        v->space(&free, &total);
        // Checked before the changes start, while nothing but mounting, walking and asking for
        // space has happened.
        ASSERT_EQ(image->bytes, bytes) << "round " << round;
        ASSERT_EQ(image->changes, 0u) << "round " << round;
        // Changes: whatever they return, they stay inside the image.
        std::unique_ptr<VolumeFile> f;
        if (v->open(volume_path("NEW.DAT"), OpenHow::write, 0666, &f) == 0) {
            const std::string data(3000, 'n');
            std::size_t n = 0;
            f->write(data.data(), data.size(), &n);
            f->close();
        }
        // The results are ignored, since which calls succeed depends on the damage. They cover
        // making, moving and removing, so clusters are both taken and released on a damaged FAT.
        v->make_dir(volume_path("DIR\\NEWDIR"));
        v->rename(volume_path("B.DAT"), volume_path("DIR\\B.DAT"));
        v->remove(volume_path("A.DAT"));
        v->remove_dir(volume_path("DIR\\SUB"));
        // Walks once more, now over the damage together with what the driver wrote on top of it.
        testing::walk_volume(*v);
        ASSERT_EQ(image->bytes.size(), bytes.size());
    }
    // Guards against a test that passes because nearly every image was refused and the loop body
    // hardly ran.
    EXPECT_GT(mounted, 300);  // most damage leaves a volume to walk
}

}  // namespace
}  // namespace kor
