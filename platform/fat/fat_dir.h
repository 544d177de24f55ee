// Directories of a FAT volume: reading one whole, telling its entries apart,
// finding a short name in it, claiming a slot for a new entry (growing the
// directory by a cluster when it may grow), deleting an entry with its
// long-name parts, and walking a volume path down to its last component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fat/fat_fs.h"
#include "platform/fat/fat_names.h"
#include "platform/volume/volume.h"

namespace kor::fat {

enum class EntryKind {
    end,             // no entry here or after
    free,            // deleted
    long_name_part,  // kept intact, skipped
    label,           // the volume label: no file
    dot,             // "." and ".." of a subdirectory
    unusable,        // a device entry, or a stored name that is no valid short name
    file,
    directory,
};
EntryKind entry_kind(const EntryBytes& e);

struct FoundEntry {
    EntryKind kind = EntryKind::end;
    std::uint32_t index = 0;
    // The first of the long-name parts just before the entry (== index when
    // it has none): deleting or renaming the entry deletes them too.
    std::uint32_t long_name_first = 0;
    std::uint64_t offset = 0;
    EntryBytes bytes{};
    std::string name;  // the stored name as text (files and directories; named_entries' only)
};

// Where each name of a directory is first held, by the name in capitals:
// open addressing over one array, so that indexing a directory of
// thousands of files allocates once rather than once for each name.
struct NameIndex {
    struct Slot {
        ShortName key{};
        std::uint8_t state = 0;  // 0 empty, 1 held, 2 erased (a lookup passes on)
        std::uint32_t at = 0;
    };
    std::vector<Slot> slots;  // a power of two in size, or empty
    std::size_t held = 0;
    std::size_t used = 0;  // held and erased: what a lookup may pass

    void clear();
    // The entry held for `key`, or null.
    const std::uint32_t* find(const ShortName& key) const;
    // Puts `at` for `key` unless the key is held: then false, and the held
    // place is in *held_at.
    bool insert(const ShortName& key, std::uint32_t at, std::uint32_t** held_at);
    void erase(const ShortName& key);
    // Room for `count` names without growing again.
    void reserve(std::size_t count);
};

// A directory's bytes as read, shared by every Directory handed out for it
// while the volume keeps it (fat_fs.h): the driver's own writes land in it
// as they land in the image, so it stays what the image holds.
struct DirectoryData {
    std::vector<std::uint32_t> chain;
    // The table generation (fat_fs.h) the chain was last followed in: while
    // it stands, the chain is what the table gives and is not followed
    // again (a lookup would otherwise walk the whole chain).
    std::uint64_t chain_generation = ~std::uint64_t{0};
    std::vector<std::uint8_t> bytes;  // every entry, read at once
    // Where each named entry is, by its name in capitals: the first entry
    // of each name before the end marker (at `end`). Built at the first
    // lookup, kept up to date by the writes landing in `bytes`.
    bool indexed = false;
    bool duplicates = false;  // some name is held by two entries
    std::uint32_t end = 0;
    std::uint32_t no_free_before = 0;  // no slot before it is free (reserve_slot)
    NameIndex names;
    // Where the entry after the last one found by name is: lookups often
    // come in the directory's order, and a guess costs no hashing.
    std::uint32_t next_guess = 0;
    // Read under a token that could not vouch for it: compared with the
    // image before it is used again.
    bool verify = false;
    // Moves with every change to `bytes`; the last lookup by name (in
    // capitals) and what it found, while it has not moved: the directories
    // on a path are looked up again for every file below them.
    std::uint64_t changes = 0;
    bool last_valid = false;
    std::uint64_t last_at = 0;
    ShortName last_key{};
    bool last_found = false;
    FoundEntry last_entry;
};

struct Directory {
    std::uint32_t first_cluster = 0;  // 0: the root directory's fixed region
    std::shared_ptr<DirectoryData> data = std::make_shared<DirectoryData>();

    std::uint32_t entry_count() const {
        return static_cast<std::uint32_t>(data->bytes.size() / entry_layout::size);
    }
    EntryBytes entry(std::uint32_t index) const;
};

// Reads the root (first_cluster 0) or the directory whose chain starts at
// first_cluster, up to the 65,536 entries a directory can have. 0 or 32.
int read_directory(FatFs& fs, std::uint32_t first_cluster, Directory* out);
std::uint64_t entry_offset(const FatFs& fs, const Directory& dir, std::uint32_t index);
// The driver's write of n bytes at offset, made to the kept directories it
// falls into (fs_write's, after the image took it).
void patch_directories(FatFs& fs, std::uint64_t offset, const std::uint8_t* buf, std::size_t n);
// The entry at `offset` as a kept directory holds it, when one that can be
// trusted without asking the image does.
bool kept_entry(const FatFs& fs, std::uint64_t offset, EntryBytes* out);
// The kept directories are to be compared with the image before their next
// use (the token cannot tell whether another program wrote).
void verify_directories(FatFs& fs);

// The files and directories in order, with their names.
std::vector<FoundEntry> named_entries(const FatFs& fs, const Directory& dir);
// The first file, directory or device entry of that name (A–Z without case);
// `name` stays empty, the caller knowing it.
bool find_entry(const FatFs& fs, const Directory& dir, const ShortName& name, FoundEntry* out);
// True when nothing but "." and ".." (and deleted entries) is left.
bool directory_empty(const Directory& dir);

// A free entry for a new one; a subdirectory with none left grows by a
// zeroed cluster (written, then the FAT). 28 when the root is full or the
// directory cannot grow; 32 a failing image.
int reserve_slot(FatFs& fs, Directory& dir, std::uint32_t* index);
// True when reserve_slot would find a slot without growing the directory.
bool has_free_slot(const Directory& dir);
int write_entry(FatFs& fs, std::uint64_t offset, const EntryBytes& e);
// Marks the long-name parts, then the entry, deleted (so that a crash
// between leaves no orphaned part). The clusters stay as they are.
int delete_entry(FatFs& fs, const Directory& dir, const FoundEntry& entry);
// Marks only the long-name parts deleted.
int delete_long_name(FatFs& fs, const Directory& dir, const FoundEntry& entry);

// Where a volume path leads.
struct Location {
    bool is_root = false;
    // Holds the last component; for the root, an empty directory. No data
    // of its own until locate reads it: a lookup is made for every file.
    Directory parent{0, nullptr};
    std::vector<std::uint32_t> ancestors;  // first clusters from the root (0) down to the parent's
    bool name_ok = false;                 // the last component is a valid short name
    ShortName name{};
    bool found = false;   // an entry of that name is there
    bool usable = false;  // and it is a file or a directory the programs can use
    FoundEntry entry;
};

// Walks every component but the last as a directory; a subdirectory entry
// leading back to the root or to one of its own ancestors is cut (absent on
// the way, an unusable entry at the end). 0, or 2 when a directory on the way
// is absent or no directory, 32 a failing image.
int locate(FatFs& fs, const VolumePath& path, Location* out);
// Whether every directory on the way to a location is still kept, its
// parent's bytes as the ones the location holds: a lookup would then find
// the same without asking the image.
bool still_kept(const FatFs& fs, const Location& loc);
bool leads_back(const Location& loc, std::uint32_t cluster);

}  // namespace kor::fat
