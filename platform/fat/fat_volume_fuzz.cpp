// libFuzzer target: an arbitrary image mounted from memory and walked whole
// (every directory listed, every entry looked up, every file read), which
// must leave the image exactly as it was; then a few changes, which must
// stay inside it and leave every file they do not write as it was, each
// its own operation and then, on a fresh copy, all in one (where the FAT
// and the entries wait for its end). With KOR_FAT_SEEDS=DIR set, writes the seed corpus into
// DIR and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/fat/fat_volume.h"
#include "platform/fat/image_store.h"
#include "platform/core/ascii.h"
#include "tests/support/fat_seeds.h"
#include "tests/support/volume_walk.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fat volume: %s\n", what);
        std::abort();
    }
}

void put(kor::Volume& v, const char* path, std::size_t size) {
    std::unique_ptr<kor::VolumeFile> f;
    if (v.open(kor::testing::volume_path(path), kor::OpenHow::write, 0666, &f) != 0) return;
    const std::string bytes(size, 'w');
    std::size_t put = 0;
    const int rc = f->write(bytes.data(), bytes.size(), &put);
    check(put <= size && (rc != 0 || put == size), "write count");
    f->close();
}

// The names the changes below write, replace or remove (A-Z without case).
bool written_by_changes(const std::string& path) {
    const std::string p = kor::upper_ascii(path);
    // A directory at a renamed name takes its files along.
    return p == "A.TXT" || p == "D\\B" || p == "D\\G" || p.starts_with("D\\G\\") || p.starts_with("NEWDIR\\");
}

bool read_whole(kor::Volume& v, const std::string& path, std::string* bytes) {
    std::unique_ptr<kor::VolumeFile> f;
    if (v.open(kor::testing::volume_path(path), kor::OpenHow::read, 0, &f) != 0) return false;
    bytes->clear();
    char block[4096];
    for (;;) {
        std::size_t got = 0;
        if (f->read(block, sizeof block, &got) != 0) return false;
        if (got == 0) break;
        bytes->append(block, got);
    }
    return f->close() == 0;
}

// No write may change a file it did not write: every file read whole
// before reads whole again, byte for byte (cross-linked chains would let a
// write to one change another).
void check_bystanders(kor::Volume& v, const std::map<std::string, std::string>& before) {
    for (const auto& [path, bytes] : before) {
        if (written_by_changes(path)) continue;
        std::string now;
        check(read_whole(v, path, &now) && now == bytes, "a write changed a file it did not write");
    }
}

// Changes that reach the directory code's every path: new entries (a
// directory may grow), a file over several clusters, a move, a removal;
// after each, every file they leave alone is as it was.
void change(kor::Volume& v, const std::map<std::string, std::string>& before) {
    v.make_dir(kor::testing::volume_path("NEWDIR"));
    check_bystanders(v, before);
    put(v, "NEWDIR\\F.DAT", 2000);
    check_bystanders(v, before);
    put(v, "D\\G", 1);
    check_bystanders(v, before);
    v.rename(kor::testing::volume_path("D\\G"), kor::testing::volume_path("NEWDIR\\G"));
    v.replace(kor::testing::volume_path("NEWDIR\\G"), kor::testing::volume_path("A.TXT"));
    check_bystanders(v, before);
    v.remove(kor::testing::volume_path("D\\B"));
    v.remove_dir(kor::testing::volume_path("D\\E"));
    check_bystanders(v, before);
    kor::testing::walk_volume(v, 512, 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kor::testing::write_fat_seeds_if_asked();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    auto image = kor::make_memory_image(input);
    std::unique_ptr<kor::Volume> volume;
    const int rc = kor::mount_fat_volume(kor::make_memory_store(image, true), &volume);
    check(rc == 0 || rc == 2823, "mount result");
    if (rc != 0) return 0;
    const kor::testing::WalkResult walked = kor::testing::walk_volume(*volume, 2048, 16);
    std::uint64_t free_bytes = 0, total_bytes = 0;
    if (volume->space(&free_bytes, &total_bytes) == 0) check(free_bytes <= total_bytes, "more free than there is");
    check(image->changes == 0 && image->bytes == input, "reading wrote the image");
    change(*volume, walked.files);
    check(image->bytes.size() == input.size(), "the image changed its size");

    auto again = kor::make_memory_image(input);
    std::unique_ptr<kor::Volume> held;
    check(kor::mount_fat_volume(kor::make_memory_store(again, true), &held) == 0, "mount again");
    held->begin_operation();
    change(*held, walked.files);
    held->end_operation();
    check(again->bytes.size() == input.size(), "the image changed its size in one operation");
    std::unique_ptr<kor::Volume> after;
    if (kor::mount_fat_volume(kor::make_memory_store(again, false), &after) == 0) check_bystanders(*after, walked.files);
    return 0;
}
