// Debian's FAT tools (dosfstools' mkfs.fat and fsck.fat, mtools' mcopy,
// mmd, mdir, mshowfat) as the oracle of the image tests, and a disk image on the host
// made and inspected with them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/volume/volume.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::testing {

// The full path of a host tool, or "" when it is not installed.
std::string fat_tool(const std::string& name);
// The tools among mkfs.fat, fsck.fat, mcopy, mmd, mdir and mshowfat that are missing,
// as one line for GTEST_SKIP; "" when all are there.
std::string missing_fat_tools();
// Runs a tool (with the test's time zone, and mtools' geometry checks off).
RunResult run_fat_tool(const std::string& name, const std::vector<std::string>& args);
// fsck.fat -n's report on a bare image file: "" when it found nothing to
// say. Its exit status alone is no answer: it is 0 after some warnings.
std::string fsck_report(const std::string& image_path);
// Whether a report holds only what a crash inside an operation may leave:
// clusters claimed but not yet named (lost), or a chain longer than its
// file. Any other finding (two files sharing clusters, an entry naming
// free or bad clusters, a damaged directory) is a write out of order.
bool fsck_only_harmless(const std::string& report);

// An image file in a scratch directory, made by mkfs.fat.
struct ToolImage {
    TempDir dir;
    std::string path;
    std::uint64_t offset = 0;  // of the volume in the image (a partition)

    // mkfs.fat -C of that many kilobytes (a diskette).
    static std::unique_ptr<ToolImage> diskette(unsigned kilobytes);
    // A master boot record written here, and a FAT16 volume of `megabytes`
    // made by mkfs.fat in its first partition, from sector 2048.
    static std::unique_ptr<ToolImage> hard_disk(unsigned megabytes);

    // mtools' name for the volume (with @@offset for a partition).
    std::string mtools_image() const;
    void mmd(const std::string& dos_path) const;  // "::SUB"
    // mcopy -m of the bytes as a file named `name` to `dos_path`, with
    // the host stamp `mtime`.
    void mcopy_in(const std::string& name, const std::string& bytes, const std::string& dos_path,
                  std::int64_t mtime) const;
    // mcopy -m of many files at once, one run a directory: DOS path
    // ("SUB\\F.TXT", directories there already) → bytes.
    void mcopy_in_tree(const std::map<std::string, std::string>& files, std::int64_t mtime) const;
    // Every file as mcopy -s copies the volume out: DOS path → bytes.
    std::map<std::string, std::string> mcopy_out_all() const;
    // The bytes mcopy reads from `dos_path` ("::SUB/F.TXT"); `ok` false when it fails.
    std::string mcopy_out(const std::string& dos_path, bool* ok) const;
    // Every path mdir -/ -b lists, as it lists them ("::/SUB/F.TXT").
    std::vector<std::string> mdir_all() const;
    // The free bytes mdir reports.
    std::uint64_t free_bytes() const;
    // fsck.fat -n's report: "" when it found nothing to say.
    std::string fsck_report() const;
    // The volume over the image file.
    std::unique_ptr<Volume> mount() const;

    // Damage, for the tests of programs meeting a broken image.
    // The clusters of a file's chain, as mshowfat lists them ("::/SUB/F.TXT").
    std::vector<std::uint32_t> clusters_of(const std::string& dos_path) const;
    // Sets FAT entry `cluster` to `value` in every copy of the FAT.
    void set_fat_entry(std::uint32_t cluster, std::uint32_t value) const;
    // Writes `cluster` as the first cluster of the directory entry whose
    // stored name is `stored_name` ("PLAY    EXE"); the image must hold
    // that name once.
    void set_first_cluster(const std::string& stored_name, std::uint32_t cluster) const;
    // Random bytes (from `seed`) over the boot sector's parameter block.
    void scramble_boot_sector(unsigned seed) const;
};

// An image file as a program left it: its bytes and modification time, to
// show that an image that was only read was never written.
struct HostFileState {
    std::string bytes;
    std::int64_t mtime_ns = -1;
    bool operator==(const HostFileState&) const = default;
};
HostFileState host_file_state(const std::string& path);

}  // namespace kor::testing
