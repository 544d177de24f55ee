// Disk images as volumes: a regular file holding a FAT file system.
//
// One open image per image file per process. Every volume mounted from one
// image file (two drives mapped to it, or a mount made again after a media
// change while a file of the old mount is still open) works through the
// same open file, found by its identity (device and inode): the image's own
// lock (ImageStore::lock, a flock for the span of one operation) is then
// held by one open file of this process at most, and no process can wait on
// itself.
//
// The programs' locks (Volume::lock: an application directory, the folder
// of C:\CONFIG.SYS) on an image are locks of one byte each, held by a
// descriptor of the image file opened for them alone: the byte at
// lock_region_base plus the place of the directory's entry in the image
// (0 for the root, which no entry has), so one directory of one image file
// is one lock for every process, whatever drive or spelling reached it.
// The byte lies far beyond any image's end: locking it changes nothing in
// the file, and such a region lock (Host::lock_region, an open file's lock)
// meets neither the image's flock nor a command processor started meanwhile,
// which takes only the image's lock for each operation. (On a network file
// system that emulates flock by region locks of the whole file the two kinds
// can meet; local file systems keep them apart.) A write-protected image
// holds no such lock: nothing can be written into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/fat/image_store.h"
#include "platform/volume/volume.h"

namespace kor {

// Where the programs' locks on an image file begin (2^62).
constexpr std::uint64_t lock_region_base = std::uint64_t{1} << 62;

// The image files this process has open, kept by the mount table across
// media changes; an entry lives as long as some volume or open file uses it.
struct OpenImages {
    std::vector<std::weak_ptr<ImageStore>> stores;
};

// 0 with *out set; 2823 when the file holds no FAT layout that can be read.
int mount_image_volume(Host& host, const std::string& path, OpenImages& open, std::unique_ptr<Volume>* out);

}  // namespace kor
