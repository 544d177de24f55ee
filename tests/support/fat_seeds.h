// A starting corpus for the FAT image fuzzer: small images (the fuzzer's
// inputs stay below 64 KB) laid out by the image builder and filled by the
// driver itself — files over several clusters, nested directories, a
// partitioned image.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kor::testing {

// (file name, bytes) pairs.
std::vector<std::pair<std::string, std::string>> fat_seeds();

// The fuzzer's start: with KOR_FAT_SEEDS=DIR set, writes the seeds there
// (made if absent) and ends the process.
void write_fat_seeds_if_asked();

}  // namespace kor::testing
