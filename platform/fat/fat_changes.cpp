#include "platform/fat/fat_changes.h"

#include <algorithm>

#include "platform/fat/fat_file.h"
#include "platform/fat/fat_owners.h"

namespace kor::fat {

namespace {

EntryBytes with_name(EntryBytes e, const ShortName& name) {
    std::copy(name.begin(), name.end(), e.begin());
    return e;
}

int release_and_write(FatFs& fs, const std::vector<std::uint32_t>& chain) {
    for (std::uint32_t c : chain) {
        if (fs.owners.known && fs.owners.damaged.count(fs.owners.head[c]) != 0) return 32;
    }
    // The entries that let go of the chain reach the image before the FAT
    // frees it.
    if (const int rc = flush_pending(fs)) return rc;
    note_released(fs, chain);
    release_clusters(fs.table, chain);
    return fs_write_fat(fs, true);
}

// Points the ".." entry of a moved directory at its new parent (0: the root).
int fix_dot_dot(FatFs& fs, std::uint32_t dir_cluster, std::uint32_t parent_cluster) {
    if (!is_data_cluster(fs.table, dir_cluster)) return 0;
    const std::uint64_t at = fs.layout.cluster_offset(dir_cluster) + entry_layout::size;
    EntryBytes e;
    if (fs_read(fs, at, e.data(), e.size()) != 0) return 32;
    if (entry_kind(e) != EntryKind::dot || e[1] != '.') return 0;  // none to mend
    set_entry_cluster(e, parent_cluster);
    return write_entry(fs, at, e);
}

// The first cluster of a new directory: "." and ".." and nothing after.
std::vector<std::uint8_t> new_directory_block(FatFs& fs, std::uint32_t self, std::uint32_t parent,
                                              std::int64_t now) {
    std::vector<std::uint8_t> block(fs.layout.cluster_bytes(), 0);
    ShortName dot;
    dot.fill(' ');
    dot[0] = '.';
    EntryBytes e = new_entry(fs, dot, attr_directory, now);
    set_entry_cluster(e, self);
    std::copy(e.begin(), e.end(), block.begin());
    dot[1] = '.';
    e = new_entry(fs, dot, attr_directory, now);
    set_entry_cluster(e, parent);
    std::copy(e.begin(), e.end(), block.begin() + entry_layout::size);
    return block;
}

// Moves an entry to another directory: a slot there first (it may grow),
// then the entry and its long-name parts leave, then it arrives.
int move_entry(FatFs& fs, const Location& from, Location& to) {
    std::uint32_t index = 0;
    int rc = reserve_slot(fs, to.parent, &index);
    if (rc == 0) rc = delete_entry(fs, from.parent, from.entry);
    if (rc == 0) rc = write_entry(fs, entry_offset(fs, to.parent, index), with_name(from.entry.bytes, to.name));
    if (rc == 0 && from.entry.kind == EntryKind::directory) {
        rc = fix_dot_dot(fs, entry_cluster(from.entry.bytes), to.parent.first_cluster);
    }
    return rc;
}

// The source of a rename or a replacement: a usable entry.
int locate_source(FatFs& fs, const VolumePath& path, Location* loc) {
    const int rc = locate(fs, path, loc);
    if (rc != 0) return rc;
    if (loc->is_root) return 13;
    if (!loc->found) return 2;
    return loc->usable ? 0 : 13;
}

}  // namespace

int create_file(FatFs& fs, Location& loc, std::uint8_t attributes, FoundEntry* made) {
    if (directory_sound(fs, loc.parent) != 0) return 32;
    std::uint32_t index = 0;
    int rc = reserve_slot(fs, loc.parent, &index);
    if (rc != 0) return rc;
    FoundEntry e;
    e.kind = EntryKind::file;
    e.index = e.long_name_first = index;
    e.offset = entry_offset(fs, loc.parent, index);
    e.bytes = new_entry(fs, loc.name, attributes, now_seconds(fs));
    rc = write_entry(fs, e.offset, e.bytes);
    if (rc != 0) return rc;
    *made = e;
    return 0;
}

int truncate_file(FatFs& fs, FoundEntry& entry) {
    std::vector<std::uint32_t> chain;
    if (entry_sound(fs, entry.bytes) != 0 || file_chain(fs, entry.bytes, &chain) != 0) return 32;
    EntryBytes e = entry.bytes;
    set_entry_cluster(e, 0);
    set_entry_size(e, 0);
    set_entry_stamp(fs, e, now_seconds(fs));
    e[entry_layout::attributes] |= attr_archive;
    const int rc = write_entry(fs, entry.offset, e);
    if (rc != 0) return rc;
    entry.bytes = e;
    return release_and_write(fs, chain);
}

int remove_found_file(FatFs& fs, const Location& loc) {
    std::vector<std::uint32_t> chain;
    if (entry_sound(fs, loc.entry.bytes) != 0 || directory_sound(fs, loc.parent) != 0) return 32;
    if (file_chain(fs, loc.entry.bytes, &chain) != 0) return 32;
    const int rc = delete_entry(fs, loc.parent, loc.entry);
    return rc != 0 ? rc : release_and_write(fs, chain);
}

int remove_path(FatFs& fs, const VolumePath& path) {
    Location loc;
    const int rc = locate(fs, path, &loc);
    if (rc != 0) return rc;
    if (loc.is_root) return 13;
    if (!loc.found) return 2;
    if (!loc.usable || loc.entry.kind != EntryKind::file) return 13;
    return remove_found_file(fs, loc);
}

int make_dir_path(FatFs& fs, const VolumePath& path) {
    Location loc;
    int rc = locate(fs, path, &loc);
    if (rc != 0) return rc;
    if (loc.is_root || loc.found) return 13;
    if (!loc.name_ok) return 22;
    if (directory_sound(fs, loc.parent) != 0) return 32;
    // Its own cluster, and one more when its parent must grow to hold it:
    // both are checked before anything is written.
    const bool grows = !has_free_slot(loc.parent);
    if (fs.table.free_count < (grows ? 2u : 1u) && loc.parent.first_cluster != 0) return 28;
    if (fs.table.free_count < 1) return 28;
    std::uint32_t index = 0;
    rc = reserve_slot(fs, loc.parent, &index);
    if (rc != 0) return rc;
    const std::int64_t now = now_seconds(fs);
    const std::vector<std::uint32_t> own = claim_clusters(fs.table, 1, 0);
    note_claimed(fs, own[0], own);
    const std::vector<std::uint8_t> block = new_directory_block(fs, own[0], loc.parent.first_cluster, now);
    rc = write_chain(fs, own, 0, block.data(), block.size());
    if (rc == 0) rc = fs_write_fat(fs);
    if (rc != 0) return rc;
    EntryBytes e = new_entry(fs, loc.name, attr_directory, now);
    set_entry_cluster(e, own[0]);
    return write_entry(fs, entry_offset(fs, loc.parent, index), e);
}

int remove_dir_path(FatFs& fs, const VolumePath& path) {
    Location loc;
    int rc = locate(fs, path, &loc);
    if (rc != 0) return rc;
    if (loc.is_root) return 13;
    if (!loc.found) return 2;
    if (!loc.usable) return 13;
    if (loc.entry.kind != EntryKind::directory) return 2;
    const std::uint32_t cluster = entry_cluster(loc.entry.bytes);
    if (chain_sound(fs, cluster) != 0 || directory_sound(fs, loc.parent) != 0) return 32;
    Directory dir;
    std::vector<std::uint32_t> chain;
    if (read_directory(fs, cluster, &dir) != 0 || follow_chain(fs.table, cluster, &chain) != 0) return 32;
    if (!directory_empty(dir)) return 13;
    rc = delete_entry(fs, loc.parent, loc.entry);
    return rc != 0 ? rc : release_and_write(fs, chain);
}

int rename_path(FatFs& fs, const VolumePath& from, const VolumePath& to) {
    Location a, b;
    int rc = locate_source(fs, from, &a);
    if (rc == 0) rc = locate(fs, to, &b);
    if (rc != 0) return rc;
    if (b.is_root) return 13;
    if (b.found) return b.entry.offset == a.entry.offset ? 0 : 13;  // the same entry: nothing to do
    if (!b.name_ok) return 22;
    // A file's entry may move off a damaged chain's clusters; a directory
    // takes its ".." along, which lies in its own.
    if (directory_sound(fs, a.parent) != 0 || directory_sound(fs, b.parent) != 0) return 32;
    if (a.entry.kind == EntryKind::directory && entry_sound(fs, a.entry.bytes) != 0) return 32;
    if (a.entry.kind == EntryKind::directory &&
        std::count(b.ancestors.begin(), b.ancestors.end(), entry_cluster(a.entry.bytes)) > 0) {
        return 22;  // into itself
    }
    if (a.parent.first_cluster != b.parent.first_cluster) return move_entry(fs, a, b);
    // In place: the old long name goes first, so that it never names the
    // new short name.
    rc = delete_long_name(fs, a.parent, a.entry);
    return rc != 0 ? rc : write_entry(fs, a.entry.offset, with_name(a.entry.bytes, b.name));
}

int replace_path(FatFs& fs, const VolumePath& from, const VolumePath& to) {
    Location a, b;
    int rc = locate_source(fs, from, &a);
    if (rc == 0) rc = locate(fs, to, &b);
    if (rc != 0) return rc;
    if (a.entry.kind != EntryKind::file) return 13;
    if (!b.is_root && !b.found) return rename_path(fs, from, to);
    if (b.is_root || !b.usable || b.entry.kind != EntryKind::file) return 13;
    if (b.entry.offset == a.entry.offset) return 0;
    if (directory_sound(fs, a.parent) != 0 || directory_sound(fs, b.parent) != 0 ||
        entry_sound(fs, a.entry.bytes) != 0 || entry_sound(fs, b.entry.bytes) != 0) {
        return 32;
    }
    std::vector<std::uint32_t> old_chain;
    if (file_chain(fs, b.entry.bytes, &old_chain) != 0) return 32;
    // The target's name (and long-name parts) and its read-only bit stay;
    // the source's clusters, size and stamps take its place in one entry
    // write, after the source's entry is gone, so that no moment has two
    // entries naming the same clusters.
    EntryBytes e = a.entry.bytes;
    std::copy_n(b.entry.bytes.begin(), entry_layout::name_width, e.begin());
    e[entry_layout::attributes] = static_cast<std::uint8_t>((e[entry_layout::attributes] & ~attr_read_only) |
                                                            (b.entry.bytes[entry_layout::attributes] & attr_read_only));
    rc = delete_entry(fs, a.parent, a.entry);
    if (rc != 0) return rc;
    rc = write_entry(fs, b.entry.offset, e);
    if (rc != 0) {
        // Nothing names the source's clusters now: its entry comes back (by
        // its short name), so that a failed replacement loses no file.
        (void)write_entry(fs, a.entry.offset, a.entry.bytes);
        return rc;
    }
    // The new entry reaches the medium before the old clusters are freed:
    // a power cut in between leaves them lost, never named and free. A sync
    // that fails is reported, but the clusters are still freed, so that the
    // image as the operation leaves it is sound.
    const int synced = fs_sync(fs);
    rc = release_and_write(fs, old_chain);
    return synced != 0 ? synced : rc;
}

int set_stamp_path(FatFs& fs, const VolumePath& path, std::int64_t sec) {
    Location loc;
    const int rc = locate(fs, path, &loc);
    if (rc != 0) return rc;
    if (loc.is_root) return 0;  // the root has no entry to keep a stamp in
    if (!loc.found) return 2;
    if (!loc.usable) return 13;
    if (directory_sound(fs, loc.parent) != 0) return 32;
    EntryBytes e = loc.entry.bytes;
    set_entry_stamp(fs, e, sec);
    return write_entry(fs, loc.entry.offset, e);
}

}  // namespace kor::fat
