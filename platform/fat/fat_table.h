// The file allocation table: one copy kept in memory (the first on the
// medium), its entries read and set for FAT12 and FAT16, cluster chains
// followed with a bound, clusters claimed and released, and the changed
// bytes written to every copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fat/fat_layout.h"
#include "platform/fat/image_store.h"

namespace kor::fat {

struct FatTable {
    int bits = 12;
    std::uint32_t cluster_count = 0;
    std::vector<std::uint8_t> bytes;  // as much of the first copy as covers every cluster
    std::uint32_t free_count = 0;
    std::uint32_t next_hint = 2;  // where the search for a free cluster starts
    // The bytes changed since the last write_fat: [dirty_from, dirty_to).
    std::size_t dirty_from = 0;
    std::size_t dirty_to = 0;
};

// Reads the first copy. 0 or 32.
int load_fat(ImageStore& store, const FatLayout& layout, FatTable* out);
// Writes the changed bytes to every copy, the first copy first. 0, 13 or 32.
int write_fat(ImageStore& store, const FatLayout& layout, FatTable& table);
// Writes bytes [from, to) of a table's bytes to every copy, the first copy
// first. 0, 13 or 32.
int write_fat_bytes(ImageStore& store, const FatLayout& layout, const std::vector<std::uint8_t>& bytes,
                    std::size_t from, std::size_t to);
bool fat_dirty(const FatTable& table);

bool is_data_cluster(const FatTable& table, std::uint32_t cluster);
// REQUIRES: cluster <= cluster_count + 1.
std::uint32_t fat_entry(const FatTable& table, std::uint32_t cluster);
void set_fat_entry(FatTable& table, std::uint32_t cluster, std::uint32_t value);
bool is_end_of_chain(const FatTable& table, std::uint32_t value);

// The clusters of the chain starting at `first` (none for 0), in order.
// 32 for a cluster out of range, a free, reserved or bad cluster inside the
// chain, or a chain longer than the volume has clusters (a loop).
int follow_chain(const FatTable& table, std::uint32_t first, std::vector<std::uint32_t>* chain);

// Claims `count` free clusters, nearest after `after` first, and links them
// as a chain continuing `after` (0: a new chain), the last one ending it.
// REQUIRES: count <= free_count. Only the table in memory changes.
std::vector<std::uint32_t> claim_clusters(FatTable& table, std::uint32_t count, std::uint32_t after);
// Makes `cluster` the last of its chain; only the table in memory changes.
void end_chain_at(FatTable& table, std::uint32_t cluster);
// Marks the clusters free; only the table in memory changes.
void release_clusters(FatTable& table, const std::vector<std::uint32_t>& clusters);

}  // namespace kor::fat
