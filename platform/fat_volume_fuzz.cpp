// libFuzzer target: an arbitrary image mounted from memory and walked whole
// (every directory listed, every entry looked up, every file read), which
// must leave the image exactly as it was; then a few changes, which must
// stay inside it. With KOR_FAT_SEEDS=DIR set, writes the seed corpus into
// DIR and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/fat_volume.h"
#include "platform/image_store.h"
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

// Changes that reach the directory code's every path: new entries (a
// directory may grow), a file over several clusters, a move, a removal.
void change(kor::Volume& v) {
    v.make_dir(kor::testing::volume_path("NEWDIR"));
    put(v, "NEWDIR\\F.DAT", 2000);
    put(v, "D\\G", 1);
    v.rename(kor::testing::volume_path("D\\G"), kor::testing::volume_path("NEWDIR\\G"));
    v.replace(kor::testing::volume_path("NEWDIR\\G"), kor::testing::volume_path("A.TXT"));
    v.remove(kor::testing::volume_path("D\\B"));
    v.remove_dir(kor::testing::volume_path("D\\E"));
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
    kor::testing::walk_volume(*volume, 2048, 16);
    std::uint64_t free_bytes = 0, total_bytes = 0;
    if (volume->space(&free_bytes, &total_bytes) == 0) check(free_bytes <= total_bytes, "more free than there is");
    check(image->changes == 0 && image->bytes == input, "reading wrote the image");
    change(*volume);
    check(image->bytes.size() == input.size(), "the image changed its size");
    return 0;
}
