// Which chain owns each cluster of a FAT volume, so that no write to one
// entry can change another's data.
//
// Every chain is named by its first cluster (its head), which a rename or a
// move leaves as it is. The owners are found by one walk of every directory
// from the root: each file, directory and unusable entry claims the clusters
// of its chain, and the walk descends only into a directory whose head it
// claimed fresh, so it visits each cluster at most once and ends within the
// cluster count whatever the image holds. A directory entry leading back to
// the root or one of its own ancestors is cut (as locate cuts it) and
// claims nothing. A cluster that a second chain reaches (two entries with
// one head, a chain running into another's, a file chain running into a
// directory's clusters) makes both heads damaged: every operation that reads
// or changes either one's data, or frees its clusters, is 32, and no write
// of the image may touch a cluster of a damaged chain.
//
// The walk is made once under an image token (before the first write of
// an operation that may write, and when a file is opened), and kept in step
// with the driver's own claims and releases; the layout and table read
// afresh because the image changed drop it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fat/fat_dir.h"

namespace kor::fat {

// Walks the volume unless the owners are known. 0, or 32 when a directory
// on the way cannot be read from the image.
int know_owners(FatFs& fs);
// 32 when the chain starting at `head` shares a cluster with another
// (finding the owners first when they are not known).
int chain_sound(FatFs& fs, std::uint32_t head);
// chain_sound of an entry's chain (0 for an empty file).
inline int entry_sound(FatFs& fs, const EntryBytes& e) { return chain_sound(fs, entry_cluster(e)); }
// chain_sound of a directory's chain (0 for the root).
inline int directory_sound(FatFs& fs, const Directory& dir) { return chain_sound(fs, dir.first_cluster); }
// True when bytes [offset, offset + n) of the image lie in a cluster of a
// damaged chain (false while the owners are not known).
bool touches_damaged(const FatFs& fs, std::uint64_t offset, std::size_t n);

// Keeps known owners in step: `clusters` now belong to the chain of `head`,
// or to none.
void note_claimed(FatFs& fs, std::uint32_t head, const std::vector<std::uint32_t>& clusters);
void note_released(FatFs& fs, const std::vector<std::uint32_t>& clusters);

}  // namespace kor::fat
