// The state the parts of the FAT driver share (fat_volume.cpp, fat_file.cpp,
// fat_dir.cpp): the image, its layout and its FAT as last read, and the rule
// by which they are trusted.
//
// Nothing read from the image is trusted across operations unless the
// image's version token is unchanged (and was settled) since; otherwise the
// boot sector and the FAT are read again. Directories read are kept by the
// same rule, and the driver's own writes land in them as in the image (a
// lookup of N files in one directory then reads it once, not N times).
// Under a token that is the same but not settled, the FAT and the kept
// directories are compared with the image instead, and kept where they
// agree. After the driver's own writes the token is taken afresh, sealed
// (image_store.h) while the lock is still held, so its own changes do not
// cast doubt on what it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fat/fat_format.h"
#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_table.h"
#include "platform/fat/fat_time.h"
#include "platform/core/host.h"
#include "platform/fat/image_store.h"

namespace kor::fat {

struct DirectoryData;  // fat_dir.h

struct FatFs {
    std::unique_ptr<ImageStore> store;
    FatClock clock;
    FatLayout layout;
    FatTable table;
    bool loaded = false;  // layout and table are as the image holds them
    ImageVersion seen;    // the token they were read (or last written) under
    // Moves whenever the table in memory changes: open files keep their
    // chains only while it stays.
    std::uint64_t generation = 0;
    bool wrote = false;  // something was written in the current operation
    // A write of the current operation failed (of a FAT copy: fat_failed),
    // and the table as the operation found it (Operation's end).
    bool write_failed = false;
    bool fat_failed = false;
    // A flush of what waited failed in the current operation and put the
    // image back as the waiting calls found it (flush_pending).
    bool rolled_back = false;
    std::vector<std::uint8_t> table_at_start;
    std::uint32_t free_at_start = 0;
    // table_at_start is the table as held (the last writing operation
    // ended well and the table was not read afresh since), and the part of
    // the table the current operation wrote.
    bool start_valid = false;
    std::size_t written_from = 0, written_to = 0;
    // Moves whenever the image may hold other bytes than were last read:
    // the layout and table read again, or anything written. What was read
    // under the current value still stands.
    std::uint64_t epoch = 0;
    // Inside one operation of the programs (Volume::begin_operation): what
    // was read under the current epoch is handed out again without asking
    // the image, as a folder volume hands out what its lookups learnt.
    bool in_operation = false;
    // The last stamp turned into seconds, and the TZ setting it was turned
    // under: a file's stamp is asked for several times in a row, and the
    // C library reads the zone file again for each conversion.
    struct {
        bool valid = false;
        std::uint16_t date = 0, time = 0;
        bool zone_set = false;  // TZ was set, to `zone`
        std::string zone;
        std::int64_t seconds = 0;
    } last_stamp;
    // Seconds turned into stamps in this operation of the programs (the
    // zone stands within one, as above): a copy stamps each new entry with
    // the time of writing and then with its source's stamp, most of them
    // the same few seconds, and each conversion asks the zone again.
    // Emptied when an operation begins or ends.
    struct StampMemo {
        std::int64_t sec = 0;
        FatStamp stamp;
    };
    std::array<StampMemo, 4> stamp_memo{};
    std::size_t stamp_memo_count = 0;
    std::size_t stamp_memo_next = 0;
    // The TZ setting as read in this operation of the programs (asked for
    // again in the next one): the programs never change their environment,
    // and only the process itself could, so within one operation it stands.
    struct {
        bool read = false;
        std::optional<std::string> value;
    } operation_zone;
    // Directories as last read (fat_dir.h), by first cluster (0 the root),
    // good while the layout and table are; at most kept_directory_bytes.
    std::map<std::uint32_t, std::shared_ptr<DirectoryData>> kept_directories;
    std::size_t kept_bytes = 0;
    // Each cluster of a kept subdirectory: its first cluster and its place
    // in the chain, so that a write lands in the kept bytes it changes.
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> kept_clusters;
    // The image's lock held from the first FAT call of an operation of the
    // programs to its end (exclusive once a call of it wrote), and whether a
    // call wrote under it: the token is taken afresh when it goes.
    bool held = false;
    bool held_exclusive = false;
    bool wrote_while_held = false;
    bool last_hold_wrote = false;  // the last operation of the programs wrote
    std::vector<std::uint8_t> fat_scratch;  // the FAT as read for a comparison
    std::vector<std::uint8_t> dir_scratch;  // a kept directory as read for a comparison
    // The chain owning each cluster (fat_owners.h), good while the layout
    // and table are not read afresh.
    struct {
        bool known = false;
        std::vector<std::uint32_t> head;  // by cluster: the owning chain's first cluster, 0 none
        std::set<std::uint32_t> damaged;  // heads of chains that share a cluster
    } owners;
    // What the calls of an operation of the programs that holds the image
    // exclusive changed in the FAT and in directory entries, not yet written:
    // a save of many small files writes each file's data at once, and the
    // table and the entries once for all of them (flush_pending). Data
    // never waits, so the image takes data, then every FAT copy, then the
    // entries, as each call alone writes them.
    // A flush that fails puts back what it had written (each run's bytes
    // `before`, the table as the image held it), so that the image is left
    // as the waiting calls found it: sound, and without their files.
    struct PendingRun {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> before;  // what the image holds there
    };
    struct {
        std::size_t fat_from = 0, fat_to = 0;  // the table's bytes, for every copy
        std::vector<std::uint8_t> image_table;  // the table as the image holds it, when known
        bool image_table_known = false;
        std::vector<PendingRun> entries;       // in the order they were written
        std::size_t entry_bytes = 0;
        // The error of a flush that failed where no call could report it
        // (the end of an operation): the next sync reports it.
        int lost = 0;
    } pending;
};

constexpr std::size_t kept_directory_bytes = 4 * 1024 * 1024;

// Forgets the kept directories.
void drop_directories(FatFs& fs);
// Whatever was read may no longer be what the image holds: the epoch moves
// and the kept directories go.
void reads_stale(FatFs& fs);

// One operation's hold on the image, for its whole span: the lock (exclusive
// when it may write), and the layout and table brought up to date. `status`
// is 0, or 32 when the lock or the image cannot be had (or the image no
// longer holds a volume to trust). The end writes out nothing, but after a
// failed write: then it puts the FAT copies back in agreement with the
// directory entries written (the table as found or, when the failure came
// while freeing, the table freed), best effort, so that a failing write
// leaves no lost clusters or differing copies where the next one succeeds.
// It takes the token afresh after writes, and lets the lock go. Inside an
// operation of the programs (in_operation) the lock and the check of its
// first call serve the calls that follow (a write after reads takes the
// lock again, exclusive, and checks again); release_hold ends them.
struct Operation {
    FatFs& fs;
    int status = 0;
    bool locked = false;
    bool writing = false;
    Operation(FatFs& fs, bool writing);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
};

// Lets go of the lock held for an operation of the programs, taking the
// token afresh when something was written under it.
void release_hold(FatFs& fs);

// Writes through to the image. A failure makes everything held in memory
// suspect: it is read again by the next operation.
int fs_write(FatFs& fs, std::uint64_t offset, const void* buf, std::size_t n);
// The table's changed bytes to every copy (fs_write's rule on failure);
// inside an operation of the programs held exclusive, at its end, unless
// `now` (clusters released, which no waiting write may come after).
int fs_write_fat(FatFs& fs, bool now = false);
// Directory entry bytes, as fs_write, but inside an operation of the
// programs held exclusive written after the FAT, at its end.
int fs_write_entry(FatFs& fs, std::uint64_t offset, const void* buf, std::size_t n);
// Writes what waits: every FAT copy, then the entries in their order. Due
// before the lock goes, before a sync, and before clusters are released
// (the entries that let go of them must reach the image before the FAT
// frees them). A failure is fs_write's, and what waited is dropped.
int flush_pending(FatFs& fs);
bool has_pending(const FatFs& fs);
// n bytes at offset as the driver wrote them, waiting or not.
int fs_read(FatFs& fs, std::uint64_t offset, void* buf, std::size_t n);
// What was written forced to the medium (everything waiting written first),
// or started (ImageStore::start_sync); a flush that failed at the end of an
// operation is reported here.
int fs_sync(FatFs& fs);
int fs_start_sync(FatFs& fs, std::function<int()>* finish);

// Bytes [pos, pos + n) of what a chain holds, cluster runs read or written
// at once. `in` null writes zeros. REQUIRES: the range lies inside the chain.
int read_chain(FatFs& fs, const std::vector<std::uint32_t>& chain, std::uint64_t pos, void* out, std::size_t n);
int write_chain(FatFs& fs, const std::vector<std::uint32_t>& chain, std::uint64_t pos, const void* in,
                std::size_t n);

// --- directory entries ------------------------------------------------------
using EntryBytes = std::array<std::uint8_t, entry_layout::size>;

inline std::uint32_t entry_cluster(const EntryBytes& e) { return get_u16(e, entry_layout::first_cluster); }
inline std::uint32_t entry_size(const EntryBytes& e) { return get_u32(e, entry_layout::file_size); }
inline bool entry_is_dir(const EntryBytes& e) { return (e[entry_layout::attributes] & attr_directory) != 0; }
void set_entry_cluster(EntryBytes& e, std::uint32_t cluster);
void set_entry_size(EntryBytes& e, std::uint32_t size);
// Drops the conversions kept for the operation (FatFs::stamp_memo).
void forget_stamps(FatFs& fs);
// Sets the write stamp (from host seconds).
void set_entry_stamp(FatFs& fs, EntryBytes& e, std::int64_t sec);
// A fresh entry: the name, the attributes, every stamp now, no cluster.
EntryBytes new_entry(FatFs& fs, const std::array<std::uint8_t, 11>& name, std::uint8_t attributes,
                     std::int64_t now);
std::int64_t now_seconds(const FatFs& fs);

// The status of an entry at `offset` in the image, or of the root (offset
// 0, which no entry can have). The inode is unique per entry within one
// image and distinct between images: the image file's inode mixed into the
// high bits, the entry's position in the low ones, the top bit set so that
// it meets no host file's.
void entry_stat(FatFs& fs, const EntryBytes& e, std::uint64_t offset, HostStat* out);
void root_stat(FatFs& fs, HostStat* out);

}  // namespace kor::fat
