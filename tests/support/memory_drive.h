// A diskette drive whose medium is a blank FAT image in memory, for unit
// tests and fuzzers that would otherwise write real files for every case:
// the programs reach it through the DOS-path layer exactly as they reach an
// image file, but nothing touches the host's disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"
#include "platform/fat/image_store.h"
#include "platform/volume/volume.h"

namespace kor::testing {

struct MemoryDrive {
    std::shared_ptr<MemoryImage> image;  // the medium's bytes
    std::shared_ptr<Volume> volume;      // mounted over `image`, writable
    // What reset_memory_drive restores: the blank image of its size (shared
    // by every drive of that size), or what keep_start_state kept.
    std::shared_ptr<const std::vector<std::uint8_t>> start;
};

// A blank, writable image of a diskette size (160 to 2880 KB, as
// diskette_geometry in fat_image_builder.h; another size is 1440), mounted. The blank image of each
// size is made once per process. Throws std::runtime_error when the driver
// refuses it (a fault of the builder or the driver).
MemoryDrive make_memory_drive(unsigned kilobytes = 1440);

// Puts the drive's volume in `letter` of `host`, alone (attach_volume): a
// media change keeps it there. One drive may serve one host after another.
void attach_memory_drive(DosMachine& machine, char letter, const MemoryDrive& drive);

// Puts the medium back in its starting state (a copy of the starting bytes
// into those already held) under a volume mounted afresh, which keeps
// nothing of the last case, not even where it last claimed clusters: a
// fuzzer does this for every input, so that what an input does depends on
// that input alone. Attach the drive again where it is wanted; a host that
// still holds the old volume sees the reset medium through it.
void reset_memory_drive(MemoryDrive& drive);
// The medium as it is now becomes the starting state: a tree that every
// case needs is made once and copied, not made again each time.
void keep_start_state(MemoryDrive& drive);

// Whole files through the DOS-path API (dos_files.h), on any drive of `host`.
// write_dos_file makes missing parent directories and replaces a file there;
// both return 0 or the first failure's catalogue number (28: the medium is
// full, with as much written as fitted).
int write_dos_file(DosMachine& machine, std::string_view path, std::string_view bytes);
int read_dos_file(DosMachine& machine, std::string_view path, std::string* bytes);
// The file's bytes; throws std::runtime_error when it cannot be read.
std::string dos_file_bytes(DosMachine& machine, std::string_view path);

}  // namespace kor::testing
