/*
 * Makes small FAT images for a fuzzer to start from. Each begins as a blank image in memory, is
 * mounted through the FAT driver and gets a few files; cross_linked then damages one by editing
 * its bytes. fat_seeds returns them by name, and write_fat_seeds_if_asked puts them in a directory
 * and ends the process. Failures on the way are not reported: a seed is whatever was reached.
 */
#include "tests/support/fat_seeds.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/fat/fat_volume.h"
#include "platform/fat/image_store.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/volume_walk.h"

namespace kor::testing {

namespace {

FatGeometry tiny(std::uint32_t sectors, std::uint8_t per_cluster, std::uint16_t root) {
    FatGeometry g;
    g.total_sectors = sectors;
    g.sectors_per_cluster = per_cluster;
    g.root_entries = root;
    g.media = 0xF8;
    return g;
}

void put(Volume& v, const std::string& path, const std::string& bytes) {
    std::unique_ptr<VolumeFile> f;
    if (v.open(volume_path(path), OpenHow::write, 0666, &f) != 0) return;
    std::size_t n = 0;
    (void)f->write(bytes.data(), bytes.size(), &n);  // a seed that fills up is a seed too
    f->close();
}

// The geometry's blank image with a few files and directories in it.
std::string filled(const FatGeometry& g, bool nested) {
    auto image = make_memory_image(make_fat_image(g));
    std::unique_ptr<Volume> v;
    // A geometry the driver refuses gives an empty seed.
    if (mount_fat_volume(make_memory_store(image, true), &v) != 0) return {};
    put(*v, "A.TXT", std::string(700, 'a'));
    v->make_dir(volume_path("D"));
    put(*v, "D\\B", "b");
    if (nested) {
        v->make_dir(volume_path("D\\E"));
        put(*v, "D\\E\\C.DAT", std::string(1500, 'c'));
        put(*v, "EMPTY", "");
        put(*v, "README.!AP", "readme");
        v->remove(volume_path("A.TXT"));  // a deleted entry and a hole in the FAT
    }
    return std::string(image->bytes.begin(), image->bytes.end());
}

// A damaged diskette: K.DAT's entry names A.TXT's first cluster, so the
// two files share a chain (a write to either must not change the other).
std::string cross_linked(const FatGeometry& g) {
    const std::string bytes = filled(g, false);
    auto image = make_memory_image(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::unique_ptr<Volume> v;
    if (mount_fat_volume(make_memory_store(image, true), &v) != 0) return bytes;
    put(*v, "K.DAT", std::string(100, 'k'));
    // The volume ends before the bytes are copied, so anything it writes as it ends is in the
    // copy.
    v.reset();
    std::string out(image->bytes.begin(), image->bytes.end());
    const std::size_t a = out.find("A       TXT");
    const std::size_t k = out.find("K       DAT");
    if (a == std::string::npos || k == std::string::npos) return out;
    // Bytes 26 and 27 of a directory entry hold its first cluster. K.DAT now reads the first 100
    // bytes of A.TXT, and its own cluster stays marked used with no entry naming it.
    out[k + 26] = out[a + 26];
    out[k + 27] = out[a + 27];
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> fat_seeds() {
    FatGeometry partitioned = tiny(64, 1, 32);
    // Sector 0 holds the partition table, so the volume follows at once and the image is 65
    // sectors long.
    partitioned.partition_start = 1;
    return {
        {"tiny_8k", filled(tiny(16, 1, 16), false)},
        {"small_32k", filled(tiny(64, 1, 32), true)},
        {"cross_linked", cross_linked(tiny(64, 1, 32))},
        {"two_sector_clusters", filled(tiny(96, 2, 16), true)},
        {"partitioned", filled(partitioned, true)},
        {"blank_one_fat", filled([] {
             FatGeometry g = tiny(48, 1, 16);
             g.fat_count = 1;
             return g;
         }(), false)},
    };
}

void write_fat_seeds_if_asked() {
    const char* dir = std::getenv("KOR_FAT_SEEDS");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : fat_seeds()) {
        // The temporary stream closes at the end of the statement, so each file is complete before
        // std::exit, which runs no destructors of locals.
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
    }
    std::exit(0);
}

}  // namespace kor::testing
