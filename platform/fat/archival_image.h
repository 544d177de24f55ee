// Archival diskette images (ImageDisk, TeleDisk, CopyQM, CFI and the other
// formats Debian's LibDsk reads) as image stores (image_store.h).
//
// The format is told by the file's content through LibDsk's own probing; CFI,
// which has no signature, only by a name ending in ".CFI" (any case). Raw
// sector files are not archival: they are mounted as today, without LibDsk.
//
// Mounting reads every sector of the diskette (LibDsk's geometry probe) into
// memory, at most largest_diskette_image bytes. The store then serves those
// bytes. lock() follows the path: when another program replaced the file
// meanwhile (its own write-back), the file is read afresh, and a file whose
// stamp could still hide a change (written within the last 2 seconds) has its
// own bytes compared with those the diskette came from (parsed again only
// when they differ), so that nothing is trusted across operations unless it
// is unchanged.
//
// Writing: for the formats LibDsk writes (archival_format_writes), the bytes
// are written back at the end of each operation that wrote (the last
// unlock(), and sync() within an operation) to a new file beside the image,
// NAME + archival_new_suffix, in the image's own format, which is synced and
// then renamed over the image; the image's identity (device, inode) changes
// with each write-back. A write-back that fails keeps the bytes and the next
// one tries again; sync() reports it (32), and so does every later sync() once
// a change of another program had to replace bytes that never reached the
// file. A format LibDsk only reads, or a file that may not be written, is a
// write-protected medium: writes are 13.
//
// LibDsk's drivers are not hardened against damaged files: the diskette is
// read (Host::read_diskette) in a child process (Host::run_apart), so that a
// driver's crash or hang (ended after 20 seconds) is a drive not ready, and
// their complaints on standard error are not shown; what the child did not
// send whole is not ready too. The write-back (Host::write_diskette), of
// bytes of our own, runs in the process. Both hand LibDsk the path, since it
// opens the files itself; everything else (the lock, the identity checks,
// the sync and the rename of a write-back, the lock's wait) goes through the
// other Host members, as for every image.
#pragma once

#include <memory>
#include <string>

#include "platform/core/host.h"
#include "platform/fat/image_store.h"

namespace kor {

// Beside the image during a write-back; left behind only by a crash.
constexpr const char* archival_new_suffix = ".!new";

// True when the build has LibDsk; without it no file is an archival image.
bool archival_images_supported();

// True when the LibDsk driver of this name (as dsk_drvname gives it) writes
// images that it reads back unchanged.
bool archival_format_writes(const std::string& driver);

// 0 with *out a store over the diskette; 2823 when the file is no archival
// image LibDsk reads, holds more than a diskette or cannot be read whole.
int open_archival_image(Host& host, const std::string& host_path, std::unique_ptr<ImageStore>* out);

}  // namespace kor
