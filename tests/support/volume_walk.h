// Walks a whole volume as a program copying it would: lists every
// directory, stats every entry and reads every file to its end, within
// limits (a crafted image can hold very many entries). For tests and fuzzers
// of the volume kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/volume/volume.h"

namespace kor::testing {

struct WalkResult {
    std::size_t entries = 0;  // entries listed
    int errors = 0;           // members that failed
    // Every file read whole: path ("SUB\\FILE.TXT") → its bytes.
    std::map<std::string, std::string> files;
};

WalkResult walk_volume(Volume& volume, std::size_t max_entries = 4096, std::size_t max_depth = 16);

// Splits "SUB\\FILE.TXT" into its components ("" is the root).
VolumePath volume_path(const std::string& path);

}  // namespace kor::testing
