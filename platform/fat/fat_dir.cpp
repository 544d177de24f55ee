#include "platform/fat/fat_dir.h"

#include "platform/fat/fat_owners.h"

#include <algorithm>

namespace kor::fat {

namespace {

constexpr std::uint32_t entry_bytes = entry_layout::size;

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// A free slot is taken only where no live long-name part precedes it: the
// part would otherwise seem to belong to the new entry.
bool slot_free_at(const Directory& dir, std::uint32_t i) {
    const EntryKind kind = entry_kind(dir.entry(i));
    if (kind != EntryKind::free && kind != EntryKind::end) return false;
    return i == 0 || entry_kind(dir.entry(i - 1)) != EntryKind::long_name_part;
}

// The index of the end marker, or entry_count() when there is none.
std::uint32_t end_index(const Directory& dir) {
    for (std::uint32_t i = 0; i < dir.entry_count(); ++i) {
        if (entry_kind(dir.entry(i)) == EntryKind::end) return i;
    }
    return dir.entry_count();
}

int grow_directory(FatFs& fs, Directory& dir, std::uint32_t* index) {
    const std::uint32_t per_cluster = fs.layout.cluster_bytes() / entry_bytes;
    if (dir.first_cluster == 0 || dir.chain.empty()) return 28;
    if (dir.entry_count() + per_cluster > max_directory_entries || fs.table.free_count == 0) return 28;
    const std::vector<std::uint32_t> added = claim_clusters(fs.table, 1, dir.chain.back());
    note_claimed(fs, dir.first_cluster, added);
    int rc = write_chain(fs, added, 0, nullptr, fs.layout.cluster_bytes());
    if (rc == 0) rc = fs_write_fat(fs);
    if (rc != 0) return rc;
    *index = dir.entry_count();
    dir.chain.push_back(added[0]);
    dir.bytes.resize(dir.bytes.size() + fs.layout.cluster_bytes(), 0);
    return 0;
}

}  // namespace

EntryBytes Directory::entry(std::uint32_t index) const {
    EntryBytes e;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(index) * entry_bytes, entry_bytes, e.begin());
    return e;
}

namespace {

// The bytes of a directory as kept since they were read, when they are.
bool kept_bytes(const FatFs& fs, std::uint32_t first_cluster, Directory* dir) {
    const auto kept = fs.kept_directories.find(first_cluster);
    if (kept == fs.kept_directories.end()) return false;
    dir->bytes = kept->second;
    return true;
}

void keep_bytes(FatFs& fs, const Directory& dir) {
    if (fs.kept_bytes + dir.bytes.size() > kept_directory_bytes) drop_directories(fs);
    if (dir.bytes.size() > kept_directory_bytes) return;
    fs.kept_directories[dir.first_cluster] = dir.bytes;
    fs.kept_bytes += dir.bytes.size();
}

}  // namespace

int read_directory(FatFs& fs, std::uint32_t first_cluster, Directory* out) {
    Directory dir;
    dir.first_cluster = first_cluster;
    if (first_cluster == 0) {
        if (!kept_bytes(fs, 0, &dir)) {
            dir.bytes.resize(static_cast<std::size_t>(fs.layout.root_bytes()));
            if (fs.store->read_at(fs.layout.root_offset(), dir.bytes.data(), dir.bytes.size()) != 0) return 32;
            keep_bytes(fs, dir);
        }
        *out = std::move(dir);
        return 0;
    }
    if (follow_chain(fs.table, first_cluster, &dir.chain) != 0 || dir.chain.empty()) return 32;
    const std::uint32_t per_cluster = fs.layout.cluster_bytes() / entry_bytes;
    const std::size_t keep = std::max<std::size_t>(1, max_directory_entries / per_cluster);
    if (dir.chain.size() > keep) dir.chain.resize(keep);
    if (!kept_bytes(fs, first_cluster, &dir)) {
        dir.bytes.resize(dir.chain.size() * fs.layout.cluster_bytes());
        if (read_chain(fs, dir.chain, 0, dir.bytes.data(), dir.bytes.size()) != 0) return 32;
        keep_bytes(fs, dir);
    }
    *out = std::move(dir);
    return 0;
}

std::uint64_t entry_offset(const FatFs& fs, const Directory& dir, std::uint32_t index) {
    const std::uint64_t at = std::uint64_t{index} * entry_bytes;
    if (dir.first_cluster == 0) return fs.layout.root_offset() + at;
    const std::uint32_t cb = fs.layout.cluster_bytes();
    return fs.layout.cluster_offset(dir.chain[at / cb]) + at % cb;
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

// The walk of named_entries, with only the entry that has the name made
// into a FoundEntry (a lookup passes every entry before it).
bool find_entry(const FatFs& fs, const Directory& dir, const ShortName& name, FoundEntry* out) {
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
        const bool named = kind == EntryKind::file || kind == EntryKind::directory || kind == EntryKind::unusable;
        if (named && same_short_name(name, std::span(e).first(11))) {
            *out = FoundEntry{kind, i, in_parts ? parts_from : i, entry_offset(fs, dir, i), e, {}};
            (void)short_name_text(std::span(e).first(11), &out->name);  // empty for an unusable name
            return true;
        }
        in_parts = false;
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
    const std::uint32_t end = end_index(dir);
    for (std::uint32_t i = 0; i < end; ++i) {
        if (slot_free_at(dir, i)) {
            *index = i;
            return 0;
        }
    }
    if (end < dir.entry_count() && slot_free_at(dir, end)) {
        // Whatever lies beyond the end marker was never an entry; the next
        // slot becomes the end so that none of it turns into one.
        if (end + 1 < dir.entry_count() && dir.bytes[(end + 1) * entry_bytes] != entry_end) {
            const EntryBytes zero{};
            const int rc = write_entry(fs, entry_offset(fs, dir, end + 1), zero);
            if (rc != 0) return rc;
            std::fill_n(dir.bytes.begin() + (end + 1) * entry_bytes, entry_bytes, std::uint8_t{0});
        }
        *index = end;
        return 0;
    }
    return grow_directory(fs, dir, index);
}

int write_entry(FatFs& fs, std::uint64_t offset, const EntryBytes& e) {
    return fs_write(fs, offset, e.data(), e.size());
}

int delete_long_name(FatFs& fs, const Directory& dir, const FoundEntry& entry) {
    const std::uint8_t mark = entry_deleted;
    for (std::uint32_t i = entry.long_name_first; i < entry.index; ++i) {
        const int rc = fs_write(fs, entry_offset(fs, dir, i), &mark, 1);
        if (rc != 0) return rc;
    }
    return 0;
}

int delete_entry(FatFs& fs, const Directory& dir, const FoundEntry& entry) {
    const int rc = delete_long_name(fs, dir, entry);
    if (rc != 0) return rc;
    const std::uint8_t mark = entry_deleted;
    return fs_write(fs, entry.offset, &mark, 1);
}

bool leads_back(const Location& loc, std::uint32_t cluster) { return cluster == 0 || contains(loc.ancestors, cluster); }

int locate(FatFs& fs, const VolumePath& path, Location* out) {
    Location loc;
    loc.ancestors.push_back(0);
    if (path.empty()) {
        loc.is_root = true;
        *out = std::move(loc);
        return 0;
    }
    if (read_directory(fs, 0, &loc.parent) != 0) return 32;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        ShortName name;
        FoundEntry entry;
        if (!to_short_name(path[i], &name) || !find_entry(fs, loc.parent, name, &entry)) return 2;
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
