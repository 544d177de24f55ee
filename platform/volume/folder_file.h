// An open file of a folder volume: a host descriptor behind VolumeFile.
// Small files see exactly the reads and writes their callers make; past
// the first large_file_bytes the bytes move in blocks of that size
// (read-ahead, write-behind), which on a host costs half as much as the
// programs' own 32,000-byte steps. Every error still surfaces: a failed
// read-ahead after the bytes it did get, a failed write-behind at the next
// write, seek, stamp, sync or close.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/host.h"
#include "platform/volume/volume.h"

namespace kor {

constexpr std::size_t large_file_bytes = 1 << 20;

struct FolderFileOptions {
    bool read_only = false;
    // The status seen when the file was looked up; a file opened to read
    // answers info() with it and is read no further than its size, so that
    // a file growing under a copy cannot fill the target.
    const HostStat* status = nullptr;
    // Counts this program's changes to the volume; every write adds one,
    // so that what was learnt of the volume before is not trusted after.
    std::shared_ptr<std::uint64_t> changes;
};

std::unique_ptr<VolumeFile> make_folder_file(Host& host, int fd, const FolderFileOptions& options);

}  // namespace kor
