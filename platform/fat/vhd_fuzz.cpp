// libFuzzer target: arbitrary bytes as a VHD file in memory. Opening is 0
// or not ready; an opened disk is mounted, walked and written through the
// FAT driver, and whatever the writes left must open again as a VHD (the
// store never damages what it accepted). With KOR_VHD_SEEDS=DIR set,
// writes a seed corpus (the FAT seeds wrapped as fixed and dynamic VHDs)
// into DIR and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/fat/fat_volume.h"
#include "platform/fat/vhd_store.h"
#include "tests/support/fat_seeds.h"
#include "tests/support/vhd_tools.h"
#include "tests/support/volume_walk.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "vhd: %s\n", what);
        std::abort();
    }
}

void write_seeds(const std::string& dir) {
    int n = 0;
    for (const auto& [name, bytes] : kor::testing::fat_seeds()) {
        if (bytes.size() > 65536 || ++n > 6) continue;
        const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        for (bool dynamic : {false, true}) {
            const auto vhd = kor::testing::wrap_in_vhd(raw, dynamic, 4096);
            std::ofstream(dir + "/" + name + (dynamic ? ".dynamic" : ".fixed"), std::ios::binary)
                .write(reinterpret_cast<const char*>(vhd.data()), static_cast<std::streamsize>(vhd.size()));
        }
    }
}

void put(kor::Volume& v, const char* path, std::size_t size) {
    std::unique_ptr<kor::VolumeFile> f;
    if (v.open(kor::testing::volume_path(path), kor::OpenHow::write, 0666, &f) != 0) return;
    const std::string bytes(size, 'w');
    std::size_t put = 0;
    (void)f->write(bytes.data(), bytes.size(), &put);
    f->close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KOR_VHD_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = kor::make_memory_image(std::vector<std::uint8_t>(data, data + size));
    std::unique_ptr<kor::ImageStore> store;
    const int rc = kor::open_vhd_store(kor::make_memory_store(image, true), &store);
    check(rc == 0 || rc == 2823, "open result");
    if (rc != 0) return 0;
    check(store->size() <= kor::largest_vhd_disk, "disk beyond the largest");
    std::unique_ptr<kor::Volume> volume;
    if (kor::mount_fat_volume(std::move(store), &volume) != 0) return 0;
    (void)kor::testing::walk_volume(*volume, 512, 8);
    put(*volume, "NEW.TXT", 5000);
    (void)volume->make_dir(kor::testing::volume_path("NEWDIR"));
    put(*volume, "NEWDIR\\B.TXT", 100);
    volume.reset();
    std::unique_ptr<kor::ImageStore> again;
    check(kor::open_vhd_store(kor::make_memory_store(image, false), &again) == 0, "writes damaged the VHD");
    return 0;
}
