#include "platform/fat/fat_dir.h"

#include "platform/fat/fat_owners.h"

#include <algorithm>
#include <cstring>

namespace kor::fat {

namespace {

constexpr std::uint32_t entry_bytes = entry_layout::size;

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

std::uint8_t first_byte(const Directory& dir, std::uint32_t i) { return dir.data->bytes[std::size_t{i} * entry_bytes]; }

bool long_name_part_at(const Directory& dir, std::uint32_t i) {
    const std::uint8_t* e = &dir.data->bytes[std::size_t{i} * entry_bytes];
    return e[0] != entry_end && e[0] != entry_deleted && (e[entry_layout::attributes] & 0x3F) == attr_long_name;
}

// A free slot is taken only where no live long-name part precedes it: the
// part would otherwise seem to belong to the new entry.
bool slot_free_at(const Directory& dir, std::uint32_t i) {
    const std::uint8_t first = first_byte(dir, i);
    if (first != entry_deleted && first != entry_end) return false;
    return i == 0 || !long_name_part_at(dir, i - 1);
}

// The index of the end marker, or entry_count() when there is none.
std::uint32_t end_index(const Directory& dir) {
    for (std::uint32_t i = 0; i < dir.entry_count(); ++i) {
        if (first_byte(dir, i) == entry_end) return i;
    }
    return dir.entry_count();
}

// Registers the clusters of a kept subdirectory from chain place `from` on;
// a cluster another kept directory claims too (a reused or cross-linked
// one) drops that one, so no write lands in only one of two copies.
void note_kept_clusters(FatFs& fs, std::uint32_t first, const DirectoryData& data, std::size_t from) {
    for (std::size_t k = from; k < data.chain.size(); ++k) {
        const auto [it, inserted] = fs.kept_clusters.try_emplace(data.chain[k], first, static_cast<std::uint32_t>(k));
        if (inserted || it->second.first == first) continue;
        const std::uint32_t other = it->second.first;
        const auto kept = fs.kept_directories.find(other);
        if (kept != fs.kept_directories.end()) {
            for (std::uint32_t c : kept->second->chain) fs.kept_clusters.erase(c);
            fs.kept_bytes -= kept->second->bytes.size();
            kept->second->indexed = false;
            fs.kept_directories.erase(kept);
        }
        fs.kept_clusters[data.chain[k]] = {first, static_cast<std::uint32_t>(k)};
    }
}

bool is_kept(const FatFs& fs, const Directory& dir) {
    const auto kept = fs.kept_directories.find(dir.first_cluster);
    return kept != fs.kept_directories.end() && kept->second == dir.data;
}

int grow_directory(FatFs& fs, Directory& dir, std::uint32_t* index) {
    const std::uint32_t per_cluster = fs.layout.cluster_bytes() / entry_bytes;
    DirectoryData& data = *dir.data;
    if (dir.first_cluster == 0 || data.chain.empty()) return 28;
    if (dir.entry_count() + per_cluster > max_directory_entries || fs.table.free_count == 0) return 28;
    const std::vector<std::uint32_t> added = claim_clusters(fs.table, 1, data.chain.back());
    note_claimed(fs, dir.first_cluster, added);
    int rc = write_chain(fs, added, 0, nullptr, fs.layout.cluster_bytes());
    if (rc == 0) rc = fs_write_fat(fs);
    if (rc != 0) return rc;
    *index = dir.entry_count();
    const bool kept = is_kept(fs, dir);
    data.chain.push_back(added[0]);
    data.bytes.resize(data.bytes.size() + fs.layout.cluster_bytes(), 0);
    ++data.changes;
    if (kept) {
        fs.kept_bytes += fs.layout.cluster_bytes();
        note_kept_clusters(fs, dir.first_cluster, data, data.chain.size() - 1);
    }
    return 0;
}

}  // namespace

EntryBytes Directory::entry(std::uint32_t index) const {
    EntryBytes e;
    std::copy_n(data->bytes.begin() + static_cast<std::ptrdiff_t>(index) * entry_bytes, entry_bytes, e.begin());
    return e;
}

namespace {

// The generation a chain just followed may be trusted for: none while the
// table in memory holds changes not yet written (the generation moves when
// they are).
std::uint64_t followed_generation(const FatFs& fs) {
    return fat_dirty(fs.table) ? ~std::uint64_t{0} : fs.generation;
}

// Whether the kept directory at first_cluster has a chain the table still
// gives it unchanged, known without following the chain.
bool kept_chain_stands(const FatFs& fs, std::uint32_t first_cluster) {
    const auto kept = fs.kept_directories.find(first_cluster);
    return kept != fs.kept_directories.end() && !fat_dirty(fs.table) &&
           kept->second->chain_generation == fs.generation;
}

// The kept bytes of a directory, when they are kept for this chain (null:
// for the chain kept, known to stand) and, under an unsettled token, still
// what the image holds.
bool kept_bytes(FatFs& fs, std::uint32_t first_cluster, const std::vector<std::uint32_t>* chain, Directory* dir) {
    const auto kept = fs.kept_directories.find(first_cluster);
    if (kept == fs.kept_directories.end() || (chain != nullptr && kept->second->chain != *chain)) return false;
    DirectoryData& data = *kept->second;
    if (chain != nullptr) data.chain_generation = followed_generation(fs);
    if (data.verify) {
        // Read into a buffer kept for it: a lookup under an unsettled token
        // compares every directory on its way, for every file it finds.
        std::vector<std::uint8_t>& now = fs.dir_scratch;
        now.resize(data.bytes.size());
        const int rc = first_cluster == 0 ? fs_read(fs, fs.layout.root_offset(), now.data(), now.size())
                                          : read_chain(fs, data.chain, 0, now.data(), now.size());
        if (rc != 0) return false;
        if (now != data.bytes) {
            data.bytes.swap(now);
            ++data.changes;
            data.indexed = false;
        }
        data.verify = false;
    }
    dir->data = kept->second;
    return true;
}

void keep_bytes(FatFs& fs, const Directory& dir) {
    if (fs.kept_bytes + dir.data->bytes.size() > kept_directory_bytes) drop_directories(fs);
    if (dir.data->bytes.size() > kept_directory_bytes) return;
    const auto old = fs.kept_directories.find(dir.first_cluster);
    if (old != fs.kept_directories.end()) {
        for (std::uint32_t c : old->second->chain) fs.kept_clusters.erase(c);
        fs.kept_bytes -= old->second->bytes.size();
        old->second->indexed = false;
        fs.kept_directories.erase(old);
    }
    fs.kept_directories[dir.first_cluster] = dir.data;
    fs.kept_bytes += dir.data->bytes.size();
    if (dir.first_cluster != 0) note_kept_clusters(fs, dir.first_cluster, *dir.data, 0);
}

}  // namespace

int read_directory(FatFs& fs, std::uint32_t first_cluster, Directory* out) {
    // No data of its own until it is known not to be kept: a lookup reads
    // its directories from what is kept, for every file it finds.
    Directory dir{first_cluster, nullptr};
    if (first_cluster == 0) {
        if (!kept_bytes(fs, 0, nullptr, &dir)) {
            dir.data = std::make_shared<DirectoryData>();
            dir.data->bytes.resize(static_cast<std::size_t>(fs.layout.root_bytes()));
            if (fs_read(fs, fs.layout.root_offset(), dir.data->bytes.data(), dir.data->bytes.size()) != 0) {
                return 32;
            }
            keep_bytes(fs, dir);
        }
        *out = std::move(dir);
        return 0;
    }
    if (kept_chain_stands(fs, first_cluster) && kept_bytes(fs, first_cluster, nullptr, &dir)) {
        *out = std::move(dir);
        return 0;
    }
    std::vector<std::uint32_t> chain;
    if (follow_chain(fs.table, first_cluster, &chain) != 0 || chain.empty()) return 32;
    const std::uint32_t per_cluster = fs.layout.cluster_bytes() / entry_bytes;
    const std::size_t keep = std::max<std::size_t>(1, max_directory_entries / per_cluster);
    if (chain.size() > keep) chain.resize(keep);
    if (!kept_bytes(fs, first_cluster, &chain, &dir)) {
        dir.data = std::make_shared<DirectoryData>();
        dir.data->chain = std::move(chain);
        dir.data->chain_generation = followed_generation(fs);
        dir.data->bytes.resize(dir.data->chain.size() * fs.layout.cluster_bytes());
        if (read_chain(fs, dir.data->chain, 0, dir.data->bytes.data(), dir.data->bytes.size()) != 0) return 32;
        keep_bytes(fs, dir);
    }
    *out = std::move(dir);
    return 0;
}

std::uint64_t entry_offset(const FatFs& fs, const Directory& dir, std::uint32_t index) {
    const std::uint64_t at = std::uint64_t{index} * entry_bytes;
    if (dir.first_cluster == 0) return fs.layout.root_offset() + at;
    const std::uint32_t cb = fs.layout.cluster_bytes();
    return fs.layout.cluster_offset(dir.data->chain[at / cb]) + at % cb;
}

EntryKind entry_kind(const EntryBytes& e) {
    const std::uint8_t attributes = e[entry_layout::attributes];
    if (e[0] == entry_end) return EntryKind::end;
    if (e[0] == entry_deleted) return EntryKind::free;
    if ((attributes & 0x3F) == attr_long_name) return EntryKind::long_name_part;
    if (attributes & attr_volume_label) return EntryKind::label;
    if (e[0] == '.') return EntryKind::dot;
    if ((attributes & attr_device) || !valid_short_name(std::span(e).first(11))) return EntryKind::unusable;
    return (attributes & attr_directory) ? EntryKind::directory : EntryKind::file;
}

namespace {

// Whether an entry is one lookups find by name (a file, a directory or an
// unusable one: entry_kind's), told from its bytes without checking the name.
bool named_at(const std::uint8_t* e) {
    const std::uint8_t attributes = e[entry_layout::attributes];
    if (e[0] == entry_end || e[0] == entry_deleted || e[0] == '.') return false;
    return (attributes & 0x3F) != attr_long_name && (attributes & attr_volume_label) == 0;
}

std::uint8_t upper(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c; }

// upper() of eight bytes at once: a byte from 'a' to 'z' (below 0x80, its
// low seven bits from 0x61 to 0x7A) loses bit 5. Every entry indexed and
// every name looked up is folded so.
std::uint64_t upper8(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t low7 = x & (0x7F * ones);
    const std::uint64_t from_a = low7 + (0x80 - 'a') * ones;      // top bit: low7 >= 'a'
    const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;  // top bit: low7 > 'z'
    const std::uint64_t lower = from_a & ~past_z & ~x & (0x80 * ones);
    return x ^ (lower >> 2);
}

ShortName name_key(const std::uint8_t* name) {
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, name, 8);
    std::memcpy(&tail, name + 8, 3);
    head = upper8(head);
    tail = upper8(tail);
    ShortName key;
    std::memcpy(key.data(), &head, 8);
    std::memcpy(key.data() + 8, &tail, 3);
    return key;
}

// name_key(a) == name_key(b), without making either: every write of an
// entry into a kept directory asks it.
bool same_key(const std::uint8_t* a, const std::uint8_t* b) {
    for (std::size_t i = 0; i < 11; ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

std::size_t key_hash(const ShortName& key) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, key.data(), 8);
    std::memcpy(&b, key.data() + 8, 3);
    std::uint64_t h = a * 0x9E3779B97F4A7C15u ^ (b + 0x632BE59BD9B4E019u) * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

// The index of the end marker in `bytes` of `count` entries, or count.
std::uint32_t end_index(const std::vector<std::uint8_t>& bytes, std::uint32_t count) {
    std::uint32_t i = 0;
    while (i < count && bytes[std::size_t{i} * entry_bytes] != entry_end) ++i;
    return i;
}

void index_add(DirectoryData& data, std::uint32_t i) {
    std::uint32_t* held = nullptr;
    if (data.names.insert(name_key(&data.bytes[std::size_t{i} * entry_bytes]), i, &held)) return;
    data.duplicates = true;
    *held = std::min(*held, i);
}

void build_index(DirectoryData& data) {
    data.names.clear();
    data.duplicates = false;
    const auto count = static_cast<std::uint32_t>(data.bytes.size() / entry_bytes);
    data.names.reserve(end_index(data.bytes, count));
    std::uint32_t i = 0;
    for (; i < count && data.bytes[std::size_t{i} * entry_bytes] != entry_end; ++i) {
        if (named_at(&data.bytes[std::size_t{i} * entry_bytes])) index_add(data, i);
    }
    data.end = i;
    data.no_free_before = 0;
    data.indexed = true;
}

// Entry i changed from `before` to what data.bytes now holds.
void index_changed(DirectoryData& data, std::uint32_t i, const EntryBytes& before) {
    if (!data.indexed) return;
    const std::uint8_t* after = &data.bytes[std::size_t{i} * entry_bytes];
    // A slot freed here, or the next one freed of a long-name part before it.
    const bool frees = after[0] == entry_end || after[0] == entry_deleted || (before[0] != entry_end &&
                       before[0] != entry_deleted && (before[entry_layout::attributes] & 0x3F) == attr_long_name);
    if (frees) data.no_free_before = std::min(data.no_free_before, i);
    if (i > data.end) return;
    const auto count = static_cast<std::uint32_t>(data.bytes.size() / entry_bytes);
    if (i == data.end) {
        if (after[0] == entry_end) return;
        // The end marker moved on: what follows up to the next one shows.
        std::uint32_t j = i;
        for (; j < count && data.bytes[std::size_t{j} * entry_bytes] != entry_end; ++j) {
            if (named_at(&data.bytes[std::size_t{j} * entry_bytes])) index_add(data, j);
        }
        data.end = j;
        return;
    }
    const bool was = named_at(before.data()), is = named_at(after);
    if (after[0] == entry_end) {
        data.indexed = false;  // an end marker moved forward: rare, built again
        return;
    }
    const bool same_name = was && is && same_key(before.data(), after);
    if (same_name) return;
    if (was) {
        if (data.duplicates) {
            data.indexed = false;  // another entry may hold the name: built again
            return;
        }
        data.names.erase(name_key(before.data()));
    }
    if (is) index_add(data, i);
}

void patch_data(DirectoryData& data, std::size_t at, const std::uint8_t* buf, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const auto i = static_cast<std::uint32_t>((at + done) / entry_bytes);
        const std::size_t within = (at + done) % entry_bytes;
        const std::size_t len = std::min(n - done, entry_bytes - within);
        EntryBytes before;
        std::copy_n(data.bytes.begin() + static_cast<std::ptrdiff_t>(i) * entry_bytes, entry_bytes, before.begin());
        std::copy_n(buf + done, len, data.bytes.begin() + static_cast<std::ptrdiff_t>(at + done));
        ++data.changes;
        index_changed(data, i, before);
        done += len;
    }
}

// Calls patch for the part of [offset, offset + n) inside [from, from + size).
template <typename Patch>
void overlap(std::uint64_t offset, std::size_t n, std::uint64_t from, std::uint64_t size, Patch patch) {
    const std::uint64_t lo = std::max(offset, from), hi = std::min(offset + n, from + size);
    if (lo < hi) patch(static_cast<std::size_t>(lo - from), static_cast<std::size_t>(lo - offset),
                       static_cast<std::size_t>(hi - lo));
}

}  // namespace

void NameIndex::clear() {
    slots.clear();
    held = 0;
    used = 0;
}

const std::uint32_t* NameIndex::find(const ShortName& key) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = key_hash(key) & mask;; k = (k + 1) & mask) {
        const Slot& slot = slots[k];
        if (slot.state == 0) return nullptr;
        if (slot.state == 1 && slot.key == key) return &slot.at;
    }
}

bool NameIndex::insert(const ShortName& key, std::uint32_t at, std::uint32_t** held_at) {
    if ((used + 1) * 2 > slots.size()) reserve(held + 1);
    const std::size_t mask = slots.size() - 1;
    Slot* free_slot = nullptr;
    for (std::size_t k = key_hash(key) & mask;; k = (k + 1) & mask) {
        Slot& slot = slots[k];
        if (slot.state == 1 && slot.key == key) {
            *held_at = &slot.at;
            return false;
        }
        if (slot.state == 2 && free_slot == nullptr) free_slot = &slot;
        if (slot.state == 0) {
            if (free_slot == nullptr) {
                free_slot = &slot;
                ++used;
            }
            break;
        }
    }
    *free_slot = Slot{key, 1, at};
    ++held;
    return true;
}

void NameIndex::erase(const ShortName& key) {
    if (slots.empty()) return;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = key_hash(key) & mask;; k = (k + 1) & mask) {
        Slot& slot = slots[k];
        if (slot.state == 0) return;
        if (slot.state == 1 && slot.key == key) {
            slot.state = 2;
            --held;
            return;
        }
    }
}

void NameIndex::reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2 + 2) size *= 2;
    if (size <= slots.size() && (used + 1) * 2 <= slots.size()) return;
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(std::max(size, old.size()), Slot{});
    held = 0;
    used = 0;
    std::uint32_t* ignored = nullptr;
    for (const Slot& slot : old) {
        if (slot.state == 1) (void)insert(slot.key, slot.at, &ignored);
    }
}

void patch_directories(FatFs& fs, std::uint64_t offset, const std::uint8_t* buf, std::size_t n) {
    if (fs.kept_directories.empty() || n == 0) return;
    const auto root = fs.kept_directories.find(0);
    if (root != fs.kept_directories.end()) {
        DirectoryData& data = *root->second;
        overlap(offset, n, fs.layout.root_offset(), data.bytes.size(),
                [&](std::size_t at, std::size_t from, std::size_t len) { patch_data(data, at, buf + from, len); });
    }
    const std::uint64_t cb = fs.layout.cluster_bytes();
    const std::uint64_t data_start = fs.layout.cluster_offset(2);
    if (fs.kept_clusters.empty() || offset + n <= data_start) return;
    const std::uint64_t first = (std::max(offset, data_start) - data_start) / cb;
    const std::uint64_t last = (offset + n - 1 - data_start) / cb;
    for (std::uint64_t k = first; k <= last; ++k) {
        const auto found = fs.kept_clusters.find(static_cast<std::uint32_t>(k + 2));
        if (found == fs.kept_clusters.end()) continue;
        DirectoryData& data = *fs.kept_directories.at(found->second.first);
        const std::uint64_t place = std::uint64_t{found->second.second} * cb;
        overlap(offset, n, data_start + k * cb, cb, [&](std::size_t at, std::size_t from, std::size_t len) {
            patch_data(data, static_cast<std::size_t>(place + at), buf + from, len);
        });
    }
}

bool kept_entry(const FatFs& fs, std::uint64_t offset, EntryBytes* out) {
    const DirectoryData* data = nullptr;
    std::uint64_t at = 0;
    const std::uint64_t root = fs.layout.root_offset(), data_start = fs.layout.cluster_offset(2);
    const std::uint64_t cb = fs.layout.cluster_bytes();
    if (offset >= root && offset < data_start) {
        const auto kept = fs.kept_directories.find(0);
        if (kept == fs.kept_directories.end()) return false;
        data = kept->second.get();
        at = offset - root;
    } else if (offset >= data_start) {
        const auto found = fs.kept_clusters.find(static_cast<std::uint32_t>((offset - data_start) / cb + 2));
        if (found == fs.kept_clusters.end()) return false;
        data = fs.kept_directories.at(found->second.first).get();
        at = std::uint64_t{found->second.second} * cb + (offset - data_start) % cb;
    }
    if (data == nullptr || data->verify || at % entry_bytes != 0 || at + entry_bytes > data->bytes.size()) return false;
    std::copy_n(data->bytes.begin() + static_cast<std::ptrdiff_t>(at), entry_bytes, out->begin());
    return true;
}

void verify_directories(FatFs& fs) {
    for (auto& [first, data] : fs.kept_directories) data->verify = true;
}

std::vector<FoundEntry> named_entries(const FatFs& fs, const Directory& dir) {
    std::vector<FoundEntry> found;
    std::uint32_t parts_from = 0;
    bool in_parts = false;
    for (std::uint32_t i = 0; i < dir.entry_count(); ++i) {
        const EntryBytes e = dir.entry(i);
        const EntryKind kind = entry_kind(e);
        if (kind == EntryKind::end) break;
        if (kind == EntryKind::long_name_part) {
            if (!in_parts) parts_from = i;
            in_parts = true;
            continue;
        }
        if (kind == EntryKind::file || kind == EntryKind::directory || kind == EntryKind::unusable) {
            FoundEntry entry{kind, i, in_parts ? parts_from : i, entry_offset(fs, dir, i), e, {}};
            (void)short_name_text(std::span(e).first(11), &entry.name);  // empty for an unusable name
            found.push_back(std::move(entry));
        }
        in_parts = false;
    }
    return found;
}

namespace {

FoundEntry found_at(const FatFs& fs, const Directory& dir, std::uint32_t i) {
    std::uint32_t parts_from = i;
    while (parts_from > 0 && long_name_part_at(dir, parts_from - 1)) --parts_from;
    const EntryBytes e = dir.entry(i);
    return FoundEntry{entry_kind(e), i, parts_from, entry_offset(fs, dir, i), e, {}};
}

bool holds_name(const DirectoryData& data, std::uint32_t i, const ShortName& name) {
    const std::uint8_t* e = &data.bytes[std::size_t{i} * entry_bytes];
    for (std::size_t k = 0; k < 11; ++k) {
        if (upper(e[k]) != upper(name[k])) return false;
    }
    return true;
}

// The named entry at or just after data.next_guess (past a few long-name
// parts or freed slots), else the one found last, when it holds `name`;
// only where no name is held by two entries, so that it is the one the
// index gives. Past data.end when neither does.
std::uint32_t guessed_entry(const DirectoryData& data, const ShortName& name) {
    constexpr std::uint32_t max_skipped = 21;  // the parts of the longest long name, and one
    const std::uint32_t none = static_cast<std::uint32_t>(data.bytes.size() / entry_bytes);
    if (data.duplicates) return none;
    std::uint32_t i = data.next_guess;
    for (std::uint32_t skipped = 0; i < data.end && skipped < max_skipped; ++i, ++skipped) {
        if (!named_at(&data.bytes[std::size_t{i} * entry_bytes])) continue;
        if (holds_name(data, i, name)) return i;
        break;
    }
    const std::uint32_t last = data.next_guess - 1;  // the same name asked for again
    if (data.next_guess > 0 && last < data.end && named_at(&data.bytes[std::size_t{last} * entry_bytes]) &&
        holds_name(data, last, name)) {
        return last;
    }
    return none;
}

}  // namespace

// A kept directory is looked up in its index; another is walked, names
// compared before anything else (a lookup passes every entry before it).
bool find_entry(const FatFs& fs, const Directory& dir, const ShortName& name, FoundEntry* out) {
    DirectoryData& data = *dir.data;
    if (is_kept(fs, dir)) {
        if (!data.indexed) build_index(data);
        std::uint32_t at = guessed_entry(data, name);
        if (at >= data.end) {
            const std::uint32_t* indexed = data.names.find(name_key(name.data()));
            if (indexed == nullptr) return false;
            at = *indexed;
        }
        data.next_guess = at + 1;
        *out = found_at(fs, dir, at);
        return true;
    }
    for (std::uint32_t i = 0; i < dir.entry_count(); ++i) {
        const std::uint8_t* e = &data.bytes[std::size_t{i} * entry_bytes];
        if (e[0] == entry_end) break;
        if (same_short_name(name, std::span(e, 11)) && named_at(e)) {
            *out = found_at(fs, dir, i);
            return true;
        }
    }
    return false;
}

bool directory_empty(const Directory& dir) {
    for (std::uint32_t i = 0; i < dir.entry_count(); ++i) {
        const EntryKind kind = entry_kind(dir.entry(i));
        if (kind == EntryKind::end) return true;
        if (kind != EntryKind::free && kind != EntryKind::dot) return false;
    }
    return true;
}

bool has_free_slot(const Directory& dir) {
    const std::uint32_t end = end_index(dir);
    for (std::uint32_t i = 0; i <= end && i < dir.entry_count(); ++i) {
        if (slot_free_at(dir, i)) return true;
    }
    return false;
}

int reserve_slot(FatFs& fs, Directory& dir, std::uint32_t* index) {
    DirectoryData& data = *dir.data;
    const bool indexed = is_kept(fs, dir) && data.indexed;
    const std::uint32_t end = indexed ? data.end : end_index(dir);
    for (std::uint32_t i = indexed ? std::min(data.no_free_before, end) : 0; i < end; ++i) {
        if (slot_free_at(dir, i)) {
            if (indexed) data.no_free_before = i;
            *index = i;
            return 0;
        }
    }
    if (indexed) data.no_free_before = end;
    if (end < dir.entry_count() && slot_free_at(dir, end)) {
        // Whatever lies beyond the end marker was never an entry; the next
        // slot becomes the end so that none of it turns into one.
        if (end + 1 < dir.entry_count() && dir.data->bytes[(end + 1) * entry_bytes] != entry_end) {
            const EntryBytes zero{};
            const int rc = write_entry(fs, entry_offset(fs, dir, end + 1), zero);
            if (rc != 0) return rc;
            std::fill_n(dir.data->bytes.begin() + (end + 1) * entry_bytes, entry_bytes, std::uint8_t{0});
            ++dir.data->changes;
        }
        *index = end;
        return 0;
    }
    return grow_directory(fs, dir, index);
}

int write_entry(FatFs& fs, std::uint64_t offset, const EntryBytes& e) {
    return fs_write_entry(fs, offset, e.data(), e.size());
}

int delete_long_name(FatFs& fs, const Directory& dir, const FoundEntry& entry) {
    const std::uint8_t mark = entry_deleted;
    for (std::uint32_t i = entry.long_name_first; i < entry.index; ++i) {
        const int rc = fs_write_entry(fs, entry_offset(fs, dir, i), &mark, 1);
        if (rc != 0) return rc;
    }
    return 0;
}

int delete_entry(FatFs& fs, const Directory& dir, const FoundEntry& entry) {
    const int rc = delete_long_name(fs, dir, entry);
    if (rc != 0) return rc;
    const std::uint8_t mark = entry_deleted;
    return fs_write_entry(fs, entry.offset, &mark, 1);
}

bool still_kept(const FatFs& fs, const Location& loc) {
    for (std::uint32_t cluster : loc.ancestors) {
        if (fs.kept_directories.find(cluster) == fs.kept_directories.end()) return false;
    }
    return loc.is_root || is_kept(fs, loc.parent);
}

namespace {

// find_entry for a directory on the way to a path's last component: the
// same few are looked up again for every file below them, and a kept
// directory answers again as it did while its bytes stay as they were.
bool find_on_the_way(const FatFs& fs, const Directory& dir, const ShortName& name, FoundEntry* out) {
    DirectoryData& data = *dir.data;
    if (!is_kept(fs, dir)) return find_entry(fs, dir, name, out);
    const ShortName key = name_key(name.data());
    if (data.last_valid && data.last_at == data.changes && data.last_key == key) {
        if (data.last_found) *out = data.last_entry;
        return data.last_found;
    }
    data.last_found = find_entry(fs, dir, name, &data.last_entry);
    data.last_valid = true;
    data.last_at = data.changes;
    data.last_key = key;
    if (data.last_found) *out = data.last_entry;
    return data.last_found;
}

}  // namespace

bool leads_back(const Location& loc, std::uint32_t cluster) { return cluster == 0 || contains(loc.ancestors, cluster); }

int locate(FatFs& fs, const VolumePath& path, Location* out) {
    Location loc;
    loc.ancestors.reserve(path.size());
    loc.ancestors.push_back(0);
    if (path.empty()) {
        loc.is_root = true;
        loc.parent = Directory{};
        *out = std::move(loc);
        return 0;
    }
    if (read_directory(fs, 0, &loc.parent) != 0) return 32;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        ShortName name;
        FoundEntry entry;
        if (!to_short_name(path[i], &name) || !find_on_the_way(fs, loc.parent, name, &entry)) return 2;
        const std::uint32_t cluster = entry_cluster(entry.bytes);
        if (entry.kind != EntryKind::directory || leads_back(loc, cluster)) return 2;
        if (read_directory(fs, cluster, &loc.parent) != 0) return 32;
        loc.ancestors.push_back(cluster);
    }
    loc.name_ok = to_short_name(path.back(), &loc.name);
    loc.found = loc.name_ok && find_entry(fs, loc.parent, loc.name, &loc.entry);
    const bool usable_dir = loc.entry.kind == EntryKind::directory && !leads_back(loc, entry_cluster(loc.entry.bytes));
    loc.usable = loc.found && (loc.entry.kind == EntryKind::file || usable_dir);
    *out = std::move(loc);
    return 0;
}

}  // namespace kor::fat
