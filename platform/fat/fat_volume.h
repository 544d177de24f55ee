// A FAT12/FAT16 disk image as a volume (volume.h), read and written in place
// in the program's own process: a bare volume (every diskette format) or
// the first FAT partition of a hard-disk image with a master boot record.
//
// What the medium decides:
// - Names are short names only (fat_names.h): found without case A–Z, made
//   in capitals, 22 for a name that is not one (nothing is cut short). The
//   long-name parts other tools wrote stay intact; their short name is what
//   is seen. Deleting an entry deletes its long-name parts too; renaming
//   drops them (the long name would name the old file), so the renamed
//   entry has its new short name only. Replacing keeps the target's parts,
//   whose short name stays.
// - The read-only attribute is permissions 0444 (else 0666; directories
//   0777), and it guards what the file holds as those bits do in a host
//   folder: opening the file to write into it is 13; removing it, making it
//   afresh (write_new), renaming it and replacing it are allowed. A new file
//   whose permission bits have no write bit gets the attribute.
// - Stamps: fat_time.h; the root directory reads as 1980-01-01 and keeps no
//   stamp. Reading never writes the access date.
// - A seek beyond the end and a write there fill the gap with zeros.
// - A write that runs out of clusters keeps what fitted (*put) and gives
//   28; one of which no byte fits changes nothing.
// - Renaming a directory into itself or below itself is 22.
// - Every member is one operation under the image's lock (exclusive when it
//   writes); every write of the medium goes to the image at once, data
//   first, then each FAT copy, then the directory entry, so that a crash
//   leaves at most lost clusters. Freeing goes the other way: the entry
//   first, then the FAT.
// - A write of the image that fails leaves no lost clusters or differing
//   FAT copies behind where the image still takes the writes that mend
//   them: the FAT goes back to agree with the entries written, and a
//   replacement whose new entry cannot be written gets its source back.
// - A damaged image: a broken chain (out of range, free or bad cluster
//   inside, a loop) or a size beyond its chain is 32 for whatever needs that
//   chain, a subdirectory leading back to the root or its own ancestor is
//   cut (neither listed nor followed), and only writing members ever write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/fat/image_store.h"
#include "platform/volume/volume.h"

namespace kor {

// Takes the programs' lock (Volume::lock) of the entry at byte `place` of
// the image (0: the root): 0 with *fd the host descriptor that holds it, or
// -1 when nothing needs holding; lock_busy, or the error of taking it.
using RegionLock = std::function<int(std::uint64_t place, int* fd)>;

// 0 with `out` set, or 2823 when the image holds no FAT12/FAT16 volume that
// can be trusted (or cannot be read). Without `region_lock` the volume's
// lock holds nothing (an image in memory: no other program sees it).
// sync_dir_of and sync_medium force the whole image. On 2823, `*busy` (when
// given) tells whether it was another program holding the image's lock all
// the while. The driver's clock and time zone are `host`'s (the members it
// needs are copied).
int mount_fat_volume(const Host& host, std::unique_ptr<ImageStore> store, std::unique_ptr<Volume>* out,
                     RegionLock region_lock = {}, bool* busy = nullptr);
// The same with the POSIX host's clock and time zone, and no programs' lock.
int mount_fat_volume(std::unique_ptr<ImageStore> store, std::unique_ptr<Volume>* out, bool* busy = nullptr);

// True when the volume's last failure to take the image's lock came from
// another program holding it for the whole wait (image_store.h), so that
// the caller can say which image is busy. False for any other volume.
bool image_lock_timed_out(Volume& volume);

// The largest bare image taken for a diskette (removable): 2.88 MB.
constexpr std::uint64_t largest_diskette_image = 2949120;

}  // namespace kor
