#include "korset/geometry.h"

#include <gtest/gtest.h>

namespace kor::korset {
namespace {

// The data areas of blank images made by `mkfs.fat -C FILE SIZE` (dosfstools
// 4.2), read from their boot sectors: the figures a folder volume of that
// --size must offer, so that a set made on folders fits the same images.
TEST(Geometry, BlankDiskettesHoldWhatMkfsFatMakes) {
    const struct {
        std::uint64_t kib;
        std::uint64_t room;
        std::uint32_t cluster;
    } cases[] = {
        {360, 362496, 1024}, {720, 730112, 1024}, {1200, 1213952, 512}, {1440, 1457664, 512}, {2880, 2931712, 1024},
    };
    for (const auto& c : cases) {
        const VolumeRoom room = blank_diskette_room(c.kib * 1024);
        EXPECT_EQ(room.room, c.room) << c.kib;
        EXPECT_EQ(room.cluster, c.cluster) << c.kib;
    }
    // Other sizes: FAT12 with the smallest cluster that keeps within 4,084.
    const VolumeRoom small = blank_diskette_room(32 * 1024);
    EXPECT_EQ(small.cluster, 512u);
    EXPECT_EQ(small.room, 47u * 512);  // 64 sectors: boot, 2 FATs, 14 root, 47 data
    const VolumeRoom large = blank_diskette_room(8192 * 1024);
    EXPECT_EQ(large.cluster, 4096u);
    EXPECT_EQ(large.room % large.cluster, 0u);
    EXPECT_LE(large.room / large.cluster, 4084u);
}

TEST(Geometry, SizesAreBytesOrKibibytesWithinLimits) {
    const struct {
        const char* text;
        bool ok;
        std::uint64_t bytes;
    } cases[] = {
        {"1440k", true, 1474560}, {"360K", true, 368640}, {"65536", true, 65536}, {"16k", true, 16384},
        {"32768k", true, 33554432}, {"15k", false, 0}, {"32769k", false, 0}, {"", false, 0}, {"k", false, 0},
        {"1.44M", false, 0}, {"-360k", false, 0}, {"360kb", false, 0}, {"99999999999999k", false, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(parse_size(c.text, &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(Geometry, FilesAndFoldersTakeWholeClusters) {
    VolumeUsage usage;
    EXPECT_EQ(usage.bytes(512), 512u);  // the application folder itself
    usage.add_file("EMPTY", 0, 512);
    usage.add_file("ONE", 1, 512);
    usage.add_file("FULL", 512, 512);
    usage.add_file("OVER", 513, 512);
    EXPECT_EQ(usage.bytes(512), 512u * (1 + 0 + 1 + 1 + 2));
    // 16 entries fill a 512-byte folder cluster ("." and ".." among them).
    for (int i = 0; i < 10; ++i) usage.add_file("F" + std::to_string(i), 0, 512);
    EXPECT_EQ(usage.bytes(512), 512u * 5);  // 14 entries + 2
    usage.add_file("F14", 0, 512);
    EXPECT_EQ(usage.bytes(512), 512u * 6);
    // A file in a sub-folder brings the folder: an entry and its own cluster.
    VolumeUsage nested;
    nested.add_file("SUB\\X", 10, 1024);
    nested.add_file("sub/Y", 10, 1024);
    EXPECT_EQ(nested.bytes(1024), 1024u * (1 + 1 + 2));
}

}  // namespace
}  // namespace kor::korset
