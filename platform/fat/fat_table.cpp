/*
 * Reads and changes a FAT held as packed bytes in memory, with fat_entry and set_fat_entry hiding
 * the 12- and 16-bit packing from the chain code. load_fat fills the bytes and counts the free
 * clusters. Claims, releases and chain ends then alter memory alone, each change widening one
 * dirty range, until write_fat sends that range to the copies on the medium. free_count follows
 * claims and releases but not set_fat_entry or end_chain_at, so a caller that cuts a chain must
 * still release its tail.
 */
#include "platform/fat/fat_table.h"

#include <algorithm>

namespace kor::fat {

namespace {

std::uint32_t end_mark(const FatTable& table) { return table.bits == 12 ? 0xFFF : 0xFFFF; }

// Equal ends mean clean, so the first change replaces the range; merging with 0 would stretch it
// to the table's start. Later changes widen it: [3, 5) then [30, 32) gives [3, 32), and the bytes
// between are rewritten with their current values.
void mark_dirty(FatTable& table, std::size_t from, std::size_t to) {
    if (table.dirty_from == table.dirty_to) {
        table.dirty_from = from;
        table.dirty_to = to;
        return;
    }
    table.dirty_from = std::min(table.dirty_from, from);
    table.dirty_to = std::max(table.dirty_to, to);
}

// Tries each data cluster once, wrapping past the last: with 10 clusters (2 to 11) and `from` 9 it
// tries 9, 10, 11, then 12 - 10 = 2, up to 8. 0 means full, as no data cluster has that number.
std::uint32_t next_free(const FatTable& table, std::uint32_t from) {
    const std::uint32_t last = table.cluster_count + 1;
    if (from < 2 || from > last) from = 2;
    for (std::uint32_t step = 0; step < table.cluster_count; ++step) {
        const std::uint32_t c = from + step <= last ? from + step : from + step - table.cluster_count;
        if (fat_entry(table, c) == 0) return c;
    }
    return 0;
}

}  // namespace

int load_fat(ImageStore& store, const FatLayout& layout, FatTable* out) {
    FatTable table;
    table.bits = layout.fat_bits;
    table.cluster_count = layout.cluster_count;
    const std::uint64_t entries = std::uint64_t{layout.cluster_count} + 2;
    // Rounded up to whole bytes: 3 clusters at 12 bits make 5 entries, 60 bits, 8 bytes.
    table.bytes.resize(static_cast<std::size_t>((entries * static_cast<std::uint64_t>(table.bits) + 7) / 8));
    if (store.read_at(layout.fat_offset(0), table.bytes.data(), table.bytes.size()) != 0) return 32;
    for (std::uint32_t c = 2; c <= table.cluster_count + 1; ++c) {
        if (fat_entry(table, c) == 0) ++table.free_count;
    }
    *out = std::move(table);
    return 0;
}

bool fat_dirty(const FatTable& table) { return table.dirty_from != table.dirty_to; }

int write_fat_bytes(ImageStore& store, const FatLayout& layout, const std::vector<std::uint8_t>& bytes,
                    std::size_t from, std::size_t to) {
    for (std::uint32_t copy = 0; copy < layout.fat_count; ++copy) {
        const int rc = store.write_at(layout.fat_offset(copy) + from, bytes.data() + from, to - from);
        if (rc != 0) return rc;
    }
    return 0;
}

int write_fat(ImageStore& store, const FatLayout& layout, FatTable& table) {
    if (!fat_dirty(table)) return 0;
    // After a failure the range stays dirty, so the next call writes it to every copy again.
    if (const int rc = write_fat_bytes(store, layout, table.bytes, table.dirty_from, table.dirty_to)) return rc;
    table.dirty_from = table.dirty_to = 0;
    return 0;
}

bool is_data_cluster(const FatTable& table, std::uint32_t cluster) {
    return cluster >= 2 && cluster <= table.cluster_count + 1;
}

std::uint32_t fat_entry(const FatTable& table, std::uint32_t cluster) {
    if (table.bits == 16) {
        return static_cast<std::uint32_t>(table.bytes[2 * cluster] | (table.bytes[2 * cluster + 1] << 8));
    }
    // Two 12-bit entries share three bytes: cluster 4 is the low 12 bits of the pair at byte 6,
    // cluster 5 the high 12 bits of the pair at byte 7.
    const std::size_t at = cluster + cluster / 2;
    const std::uint32_t pair = static_cast<std::uint32_t>(table.bytes[at] | (table.bytes[at + 1] << 8));
    return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

void set_fat_entry(FatTable& table, std::uint32_t cluster, std::uint32_t value) {
    if (table.bits == 16) {
        table.bytes[2 * cluster] = static_cast<std::uint8_t>(value & 0xFF);
        table.bytes[2 * cluster + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        mark_dirty(table, 2 * cluster, 2 * cluster + 2);
        return;
    }
    const std::size_t at = cluster + cluster / 2;
    value &= 0xFFF;
    // Byte 7 holds half of each neighbour, so only this entry's four bits change: 0xABC for
    // cluster 5 puts C in its high half and 0xAB in byte 8.
    if (cluster & 1) {
        table.bytes[at] = static_cast<std::uint8_t>((table.bytes[at] & 0x0F) | ((value << 4) & 0xF0));
        table.bytes[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
        table.bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
        table.bytes[at + 1] = static_cast<std::uint8_t>((table.bytes[at + 1] & 0xF0) | (value >> 8));
    }
    mark_dirty(table, at, at + 2);
}

void end_chain_at(FatTable& table, std::uint32_t cluster) { set_fat_entry(table, cluster, end_mark(table)); }

bool is_end_of_chain(const FatTable& table, std::uint32_t value) {
    return value >= (table.bits == 12 ? 0xFF8u : 0xFFF8u);
}

int follow_chain(const FatTable& table, std::uint32_t first, std::vector<std::uint32_t>* chain) {
    chain->clear();
    if (first == 0) return 0;
    std::uint32_t c = first;
    while (true) {
        // Bounds a loop: 2 to 3 and back to 2 fails once cluster_count clusters are collected.
        // After 32 `chain` holds that partial walk.
        if (!is_data_cluster(table, c) || chain->size() >= table.cluster_count) return 32;
        chain->push_back(c);
        const std::uint32_t next = fat_entry(table, c);
        if (is_end_of_chain(table, next)) return 0;
        c = next;  // free (0), reserved (1) and bad clusters fail the range test
    }
}

std::vector<std::uint32_t> claim_clusters(FatTable& table, std::uint32_t count, std::uint32_t after) {
    std::vector<std::uint32_t> got;
    std::uint32_t prev = after;
    std::uint32_t from = after != 0 ? after + 1 : table.next_hint;
    while (got.size() < count) {
        const std::uint32_t c = next_free(table, from);
        if (c == 0) break;  // cannot happen while count <= free_count
        // Marked before it is linked, so the next search passes over it and the chain is
        // terminated at every step.
        set_fat_entry(table, c, end_mark(table));
        if (prev != 0) set_fat_entry(table, prev, c);
        --table.free_count;
        got.push_back(c);
        prev = c;
        from = c + 1;
    }
    // May lie one past the last cluster; next_free then starts again at 2.
    table.next_hint = prev != 0 ? prev + 1 : table.next_hint;
    return got;
}

void release_clusters(FatTable& table, const std::vector<std::uint32_t>& clusters) {
    for (std::uint32_t c : clusters) {
        // Skipping free entries keeps a cluster listed twice from being counted twice in
        // free_count.
        if (!is_data_cluster(table, c) || fat_entry(table, c) == 0) continue;
        set_fat_entry(table, c, 0);
        ++table.free_count;
    }
}

}  // namespace kor::fat
