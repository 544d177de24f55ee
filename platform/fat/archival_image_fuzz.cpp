// libFuzzer target: arbitrary bytes as an archival diskette image. LibDsk
// parses the formats and opens files by path only, so each input goes
// through a file in a scratch directory (named .CFI when its first byte is
// odd, so that the CFI driver, which only a name reaches, is tried too);
// what mounts is walked whole, and a file written into it must come back
// from a second mount of the written-back image.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/fat/archival_image.h"
#include "platform/fat/fat_volume.h"
#include "platform/posix/posix_internal.h"
#include "tests/support/volume_walk.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "archival image: %s\n", what);
        std::abort();
    }
}

// The scratch directory of this run, made once.
const std::string& scratch() {
    static const std::string dir = [] {
        char name[] = "/tmp/kor-archival-fuzz-XXXXXX";
        check(::mkdtemp(name) != nullptr, "scratch directory");
        return std::string(name);
    }();
    return dir;
}

std::unique_ptr<kor::Volume> mounted(kor::Host& host, const std::string& path) {
    std::unique_ptr<kor::ImageStore> store;
    if (kor::open_archival_image(host, path, &store) != 0) return nullptr;
    check(store->size() <= kor::largest_diskette_image, "more than a diskette in memory");
    std::unique_ptr<kor::Volume> volume;
    if (kor::mount_fat_volume(host, std::move(store), &volume) != 0) return nullptr;
    return volume;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4 * 1024 * 1024) return 0;  // beyond any diskette's file
    const std::string path = scratch() + (size > 0 && (data[0] & 1) ? "/input.CFI" : "/input.img");
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "scratch file");
    check(size == 0 || std::fwrite(data, 1, size, f) == size, "scratch write");
    std::fclose(f);
    kor::Host host = kor::posix_host();
    if (std::unique_ptr<kor::Volume> volume = mounted(host, path)) {
        (void)kor::testing::walk_volume(*volume, 256, 8);
        std::unique_ptr<kor::VolumeFile> out;
        bool wrote = false;
        if (volume->open(kor::testing::volume_path("FUZZ.TXT"), kor::OpenHow::write, 0666, &out) == 0) {
            std::size_t put = 0;
            wrote = out->write("fuzz", 4, &put) == 0 && put == 4 && out->sync() == 0;
            out->close();
        }
        volume.reset();
        if (wrote) {
            std::unique_ptr<kor::Volume> again = mounted(host, path);
            check(again != nullptr, "a written-back image mounts again");
            kor::HostStat st;
            check(again->stat(kor::testing::volume_path("FUZZ.TXT"), &st) == 0 && st.size == 4,
                  "the written file came back");
        }
    }
    ::unlink(path.c_str());
    return 0;
}
