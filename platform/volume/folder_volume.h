// A volume that is a host folder. Names are looked up exactly first (one
// status call), then equal without case (A-Z; the lowest in byte order when
// several are), else taken as written, which is how new entries get the
// program's case. Everything is reached by descriptors from the folder's
// root, never through a link that was not checked:
// - a symbolic link is followed only when all it leads to, fully resolved,
//   stays inside the folder and is a regular file or a directory;
// - any other link (out of the folder, dangling, a loop, to a device) and
//   any entry that is neither a file nor a directory is unusable: reading it
//   is 2, as if absent; making, replacing, renaming onto or deleting at its
//   name is 13, and it is left as it is.
// Listings are kept while a directory's modification time is unchanged and
// directories once found stay open, so that N files of one directory cost
// O(N) calls; forget() drops both.
#pragma once

#include <memory>
#include <string>

#include "platform/core/host.h"
#include "platform/volume/volume.h"

namespace kor {

// 0 with *out set; 2823 when `root` is not a directory that can be opened.
int mount_folder_volume(Host& host, const DriveMap& drives, const std::string& root, std::unique_ptr<Volume>* out);

// The host path of an entry of a folder volume (for a program to start),
// the name as written when absent; 2 when it is unusable, or the volume is
// no folder.
int folder_host_path(Volume& volume, const VolumePath& path, std::string* host_path);

}  // namespace kor
