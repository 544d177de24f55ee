// The members of a FAT volume that change it, as free functions over its
// state. REQUIRES (every function): an Operation that may write is held
// (fat_fs.h) and the image is writable. Each returns 0 or a catalogue error
// number and leaves a valid file system either way (fat_volume.h).
#pragma once

#include <cstdint>

#include "platform/fat/fat_dir.h"
#include "platform/volume/volume.h"

namespace kor::fat {

// A new empty file at loc (REQUIRES: not found, name_ok); `made` is its
// entry. 28 when its directory is full.
int create_file(FatFs& fs, Location& loc, std::uint8_t attributes, FoundEntry* made);
// Empties the file of `entry` (entry first, then the FAT).
int truncate_file(FatFs& fs, FoundEntry& entry);
// Removes the file at loc (REQUIRES: found, a usable file).
int remove_found_file(FatFs& fs, const Location& loc);

int remove_path(FatFs& fs, const VolumePath& path);
int make_dir_path(FatFs& fs, const VolumePath& path);
int remove_dir_path(FatFs& fs, const VolumePath& path);
int rename_path(FatFs& fs, const VolumePath& from, const VolumePath& to);
// The entries change first and are synced to the medium; the old file's
// clusters are freed only after that.
int replace_path(FatFs& fs, const VolumePath& from, const VolumePath& to);
int set_stamp_path(FatFs& fs, const VolumePath& path, std::int64_t sec);

}  // namespace kor::fat
