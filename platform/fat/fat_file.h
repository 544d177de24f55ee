// An open file of a FAT volume. Each call is one operation of its own
// (fat_fs.h): it takes the lock, re-reads the file's directory entry, and
// keeps the file's cluster chain only while the FAT it was read from stands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fat/fat_fs.h"
#include "platform/volume/volume.h"

namespace kor::fat {

// The chain of a file's entry: 32 when it is broken (fat_table.h) or holds
// fewer bytes than the entry's size.
int file_chain(FatFs& fs, const EntryBytes& e, std::vector<std::uint32_t>* chain);

// REQUIRES: `chain` is file_chain of `bytes`, the entry at `offset`, read in
// the current operation.
std::unique_ptr<VolumeFile> make_fat_file(std::shared_ptr<FatFs> fs, OpenHow how, std::uint64_t offset,
                                          const EntryBytes& bytes, std::vector<std::uint32_t> chain);

}  // namespace kor::fat
