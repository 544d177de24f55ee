#include "platform/fat/fat_fs.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/fat/fat_dir.h"
#include "platform/fat/fat_owners.h"
#include "platform/fat/fat_time.h"

namespace kor::fat {

namespace {

// Whether the image's first FAT copy holds the bytes of the table held.
bool same_fat_bytes(FatFs& fs) {
    if (fat_dirty(fs.table)) return false;
    std::vector<std::uint8_t>& now = fs.fat_scratch;
    now.resize(fs.table.bytes.size());
    if (fs.store->read_at(fs.layout.fat_offset(0), now.data(), now.size()) != 0) return false;
    return now == fs.table.bytes;
}

// Reads the layout and the table again, unless the token says that nothing
// changed since they were read. The generation moves only when what is held
// really changes, so open files keep their chains across a mere re-check.
int refresh(FatFs& fs) {
    ImageVersion now;
    if (fs.store->version(&now) != 0) return 32;
    const bool same_token = fs.loaded && now.same_as(fs.seen);
    if (same_token && fs.seen.settled) return 0;
    if (same_token) {
        // Unchanged as far as the token can tell: the kept directories are
        // compared with the image at their next use, not read afresh.
        ++fs.epoch;
        verify_directories(fs);
    } else {
        reads_stale(fs);
    }
    FatLayout layout;
    FatTable table;
    if (find_fat_layout(*fs.store, &layout) != 0) {
        fs.loaded = false;
        return 32;
    }
    if (fs.loaded && layout == fs.layout && same_fat_bytes(fs)) {
        // As held: counting the free clusters again would find what it did.
        if (!same_token) fs.owners.known = false;
        fs.seen = now;
        return 0;
    }
    if (load_fat(*fs.store, layout, &table) != 0) {
        fs.loaded = false;
        return 32;
    }
    const bool changed = !fs.loaded || !(layout == fs.layout) || table.bytes != fs.table.bytes;
    // Every change of ownership the programs make changes the table too;
    // an unsettled token over the same table keeps the owners found.
    if (changed || !same_token) fs.owners.known = false;
    if (changed) {
        table.next_hint = fs.table.next_hint;
        fs.layout = layout;
        fs.table = std::move(table);
        fs.start_valid = false;
        ++fs.generation;
    }
    fs.seen = now;
    fs.loaded = true;
    return 0;
}

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t entry_inode(FatFs& fs, std::uint64_t offset) {
    constexpr std::uint64_t position_bits = 36;
    const std::uint64_t image_part = mix(fs.store->inode()) & ((1ull << 27) - 1);
    const std::uint64_t position = (offset / entry_layout::size) & ((1ull << position_bits) - 1);
    return (1ull << 63) | (image_part << position_bits) | position;
}

// Calls io(image offset, offset into the caller's buffer, length) for each
// run of consecutive clusters covering [pos, pos + n).
template <typename Io>
int for_each_run(FatFs& fs, const std::vector<std::uint32_t>& chain, std::uint64_t pos, std::size_t n, Io io) {
    const std::uint64_t cb = fs.layout.cluster_bytes();
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t k = (pos + done) / cb;
        const std::uint64_t within = (pos + done) % cb;
        if (k >= chain.size()) return 32;
        std::uint64_t last = k;
        auto run_bytes = [&] { return (last - k + 1) * cb - within; };
        while (last + 1 < chain.size() && chain[last + 1] == chain[last] + 1 && run_bytes() < n - done) ++last;
        const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(run_bytes(), n - done));
        const int rc = io(fs.layout.cluster_offset(chain[k]) + within, done, len);
        if (rc != 0) return rc;
        done += len;
    }
    return 0;
}

}  // namespace

Operation::Operation(FatFs& fs_in, bool writing_in) : fs(fs_in), writing(writing_in) {
    fs.wrote = false;
    fs.write_failed = fs.fat_failed = fs.rolled_back = false;
    // Inside an operation of the programs the lock taken by its first call
    // serves the others: nobody else can have written in between.
    const bool served = fs.in_operation && fs.held && fs.loaded && (fs.held_exclusive || !writing);
    if (!served) {
        if (fs.held) release_hold(fs);
        // An operation of the programs that follows one that wrote likely
        // writes too (a save): its lock is exclusive from the start, not
        // taken twice (and the image checked twice) on its first write.
        const bool exclusive = writing || (fs.in_operation && fs.last_hold_wrote && fs.store->writable());
        if (fs.store->lock(exclusive) != 0) {
            status = 32;
            return;
        }
        status = refresh(fs);
        if (fs.in_operation) {
            fs.held = true;
            fs.held_exclusive = exclusive;
        } else {
            locked = true;
        }
        if (status != 0) return;
    }
    // Whatever may be written must first be known to belong to one entry.
    if (writing && know_owners(fs) != 0) status = 32;
    if (status == 0 && writing) {
        // Kept from the last writing operation, which brought it up to date
        // with what it wrote: a copy of the whole table per call would cost
        // more than the call.
        if (!fs.start_valid || fs.table_at_start.size() != fs.table.bytes.size()) fs.table_at_start = fs.table.bytes;
        fs.start_valid = false;  // until this operation ends well
        fs.written_from = fs.table.bytes.size();
        fs.written_to = 0;
        fs.free_at_start = fs.table.free_count;
    }
}

void release_hold(FatFs& fs) {
    if (!fs.held) return;
    if (has_pending(fs)) {
        const int rc = flush_pending(fs);
        if (rc != 0) fs.pending.lost = rc;
    }
    fs.pending.image_table_known = false;  // another program may write next
    if (fs.wrote_while_held) {
        ImageVersion now;
        // Taken before the lock goes, so that no other program's write can
        // come between ours and the token.
        if ((fs.held_exclusive ? fs.store->seal(&now) : fs.store->version(&now)) == 0) {
            fs.seen = now;
        } else {
            fs.loaded = false;
        }
    }
    fs.last_hold_wrote = fs.wrote_while_held;
    fs.wrote_while_held = false;
    fs.held = fs.held_exclusive = false;
    fs.store->unlock();
}

namespace {

// Data, then each FAT copy, then the entry when claiming; the entry, then
// the FAT when freeing. A claim cut short leaves the found table true; a
// release cut short in the FAT leaves the freed one true.
void restore_agreement(FatFs& fs) {
    FatTable target = fs.table;
    if (!(fs.fat_failed && fs.table.free_count > fs.free_at_start)) target.bytes = fs.table_at_start;
    if (target.bytes.empty() || target.bytes.size() != fs.table.bytes.size()) return;
    target.dirty_from = 0;
    target.dirty_to = target.bytes.size();
    (void)write_fat(*fs.store, fs.layout, target);
    fs.loaded = false;  // read again, whatever reached the image
}

}  // namespace

Operation::~Operation() {
    // What earlier calls left waiting is theirs, and sound: it goes first.
    // A flush that fails puts the image back as they found it, and then
    // nothing of this call is on it either.
    if (writing && fs.write_failed && has_pending(fs)) (void)flush_pending(fs);
    if (writing && fs.write_failed && (locked || fs.held) && !fs.rolled_back) restore_agreement(fs);
    if (writing && status == 0 && !fs.write_failed && !fat_dirty(fs.table) && fs.loaded) {
        const auto from = static_cast<std::ptrdiff_t>(fs.written_from);
        if (fs.written_from < fs.written_to) {
            std::copy(fs.table.bytes.begin() + from, fs.table.bytes.begin() + static_cast<std::ptrdiff_t>(fs.written_to),
                      fs.table_at_start.begin() + from);
        }
        fs.start_valid = true;
    }
    if (fs.wrote && fs.held) {
        fs.wrote_while_held = true;
    } else if (fs.wrote) {
        ImageVersion now;
        if ((locked && writing ? fs.store->seal(&now) : fs.store->version(&now)) == 0) {
            fs.seen = now;
        } else {
            fs.loaded = false;
        }
    }
    if (locked) fs.store->unlock();
}

void drop_directories(FatFs& fs) {
    for (auto& [first, data] : fs.kept_directories) data->indexed = false;
    fs.kept_directories.clear();
    fs.kept_clusters.clear();
    fs.kept_bytes = 0;
}

void reads_stale(FatFs& fs) {
    ++fs.epoch;
    drop_directories(fs);
}

namespace {

// Writes wait only while nobody else can come between them and their
// flush: inside an operation of the programs, under its exclusive lock.
bool deferring(const FatFs& fs) { return fs.in_operation && fs.held && fs.held_exclusive; }

// Bounds what waits: beyond it the entries are written at once.
constexpr std::size_t most_pending_runs = 64;
constexpr std::size_t most_pending_entry_bytes = 64 * 1024;

// A write failed: nothing held stands.
void write_lost(FatFs& fs) {
    drop_directories(fs);
    fs.loaded = false;
    fs.write_failed = true;
    fs.pending.image_table_known = false;
}

void drop_pending(FatFs& fs) {
    fs.pending.entries.clear();
    fs.pending.entry_bytes = 0;
    fs.pending.fat_from = fs.pending.fat_to = 0;
}

// Puts back the first `written` runs, the last first, and the table over
// every copy as the image held it: best effort, as whatever failed may
// fail again.
void roll_back(FatFs& fs, std::size_t written) {
    auto& p = fs.pending;
    for (std::size_t k = written; k-- > 0;) {
        (void)fs.store->write_at(p.entries[k].offset, p.entries[k].before.data(), p.entries[k].before.size());
    }
    if (p.fat_from != p.fat_to && p.image_table.size() >= p.fat_to) {
        (void)write_fat_bytes(*fs.store, fs.layout, p.image_table, p.fat_from, p.fat_to);
    }
}

// Whether any entry bytes that wait lie in [offset, offset + n).
bool overlaps_pending(const FatFs& fs, std::uint64_t offset, std::size_t n) {
    for (const FatFs::PendingRun& run : fs.pending.entries) {
        if (run.offset < offset + n && offset < run.offset + run.bytes.size()) return true;
    }
    return false;
}

// What the image holds at [offset, offset + n), nothing waiting over it:
// from a kept directory where the entry is kept.
int image_bytes(FatFs& fs, std::uint64_t offset, std::size_t n, std::uint8_t* out) {
    const std::uint64_t at = offset - offset % entry_layout::size;
    EntryBytes e;
    // A kept entry already holds what waits over it.
    if (offset + n <= at + e.size() && !overlaps_pending(fs, at, e.size()) && kept_entry(fs, at, &e)) {
        std::copy_n(e.begin() + static_cast<std::ptrdiff_t>(offset - at), n, out);
        return 0;
    }
    return fs.store->read_at(offset, out, n);
}

}  // namespace

bool has_pending(const FatFs& fs) { return fs.pending.fat_from != fs.pending.fat_to || !fs.pending.entries.empty(); }

int flush_pending(FatFs& fs) {
    if (!has_pending(fs)) return 0;
    auto& p = fs.pending;
    int rc = 0;
    std::size_t written = 0;
    if (p.fat_from != p.fat_to) {
        rc = write_fat_bytes(*fs.store, fs.layout, fs.table.bytes, p.fat_from, p.fat_to);
        if (rc != 0) fs.fat_failed = true;
    }
    for (; rc == 0 && written < p.entries.size(); ++written) {
        const FatFs::PendingRun& run = p.entries[written];
        rc = fs.store->write_at(run.offset, run.bytes.data(), run.bytes.size());
    }
    if (rc != 0) {
        roll_back(fs, written);
        write_lost(fs);
        fs.rolled_back = true;
    } else if (p.fat_from != p.fat_to) {
        p.image_table = fs.table.bytes;
        p.image_table_known = true;
    }
    drop_pending(fs);
    return rc;
}

int fs_write_entry(FatFs& fs, std::uint64_t offset, const void* buf, std::size_t n) {
    if (!deferring(fs)) return fs_write(fs, offset, buf, n);
    if (touches_damaged(fs, offset, n)) return 32;
    fs.wrote = true;
    ++fs.epoch;
    const auto* in = static_cast<const std::uint8_t*>(buf);
    auto& runs = fs.pending.entries;
    // Only the last run takes a write that touches it: a write joining an
    // earlier one would reach the image before the runs between them.
    // It grows the run by at most an entry at either end.
    std::array<std::uint8_t, entry_layout::size> head{}, tail{};
    const std::uint64_t start = runs.empty() ? 0 : runs.back().offset;
    const std::uint64_t end = runs.empty() ? 0 : start + runs.back().bytes.size();
    const std::uint64_t from = std::min(start, offset), to = std::max(end, offset + n);
    const auto head_n = static_cast<std::size_t>(start - from), tail_n = static_cast<std::size_t>(to - end);
    if (!runs.empty() && offset <= end && start <= offset + n && head_n <= head.size() && tail_n <= tail.size()) {
        FatFs::PendingRun& last = runs.back();
        if ((head_n > 0 && image_bytes(fs, from, head_n, head.data()) != 0) ||
            (tail_n > 0 && image_bytes(fs, end, tail_n, tail.data()) != 0)) {
            return 32;
        }
        fs.pending.entry_bytes -= last.bytes.size();
        last.bytes.insert(last.bytes.begin(), head_n, 0);
        last.before.insert(last.before.begin(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(head_n));
        last.bytes.resize(static_cast<std::size_t>(to - from));
        last.before.insert(last.before.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(tail_n));
        last.offset = from;
        std::copy_n(in, n, last.bytes.begin() + static_cast<std::ptrdiff_t>(offset - from));
        fs.pending.entry_bytes += last.bytes.size();
    } else {
        FatFs::PendingRun run{offset, std::vector<std::uint8_t>(in, in + n), std::vector<std::uint8_t>(n)};
        if (image_bytes(fs, offset, n, run.before.data()) != 0) return 32;
        runs.push_back(std::move(run));
        fs.pending.entry_bytes += n;
    }
    patch_directories(fs, offset, in, n);
    if (runs.size() > most_pending_runs || fs.pending.entry_bytes > most_pending_entry_bytes) return flush_pending(fs);
    return 0;
}

int fs_read(FatFs& fs, std::uint64_t offset, void* buf, std::size_t n) {
    const int rc = fs.store->read_at(offset, buf, n);
    if (rc != 0) return rc;
    auto* out = static_cast<std::uint8_t*>(buf);
    // The FAT is held whole in memory and read only while nothing waits:
    // the entries are all a read can miss.
    for (const FatFs::PendingRun& run : fs.pending.entries) {
        const std::uint64_t from = std::max(offset, run.offset);
        const std::uint64_t to = std::min(offset + n, run.offset + run.bytes.size());
        if (from >= to) continue;
        std::copy_n(run.bytes.begin() + static_cast<std::ptrdiff_t>(from - run.offset), to - from,
                    out + (from - offset));
    }
    return 0;
}

namespace {

// Before a sync: what waits written, and a flush that failed where no call
// could report it, reported.
int flush_for_sync(FatFs& fs) {
    const int rc = flush_pending(fs);
    return rc != 0 ? rc : std::exchange(fs.pending.lost, 0);
}

}  // namespace

int fs_sync(FatFs& fs) {
    const int rc = flush_for_sync(fs);
    return rc != 0 ? rc : fs.store->sync();
}

int fs_start_sync(FatFs& fs, std::function<int()>* finish) {
    *finish = nullptr;
    const int rc = flush_for_sync(fs);
    return rc != 0 ? rc : fs.store->start_sync(finish);
}

int fs_write(FatFs& fs, std::uint64_t offset, const void* buf, std::size_t n) {
    if (touches_damaged(fs, offset, n)) return 32;
    // A write at once over bytes that wait would be overtaken by them.
    if (overlaps_pending(fs, offset, n)) {
        if (const int rc = flush_pending(fs)) return rc;
    }
    fs.wrote = true;
    ++fs.epoch;  // what was read still stands where the write lands in it too
    const int rc = fs.store->write_at(offset, buf, n);
    if (rc != 0) {
        drop_directories(fs);
        fs.loaded = false;
        fs.write_failed = true;
        return rc;
    }
    patch_directories(fs, offset, static_cast<const std::uint8_t*>(buf), n);
    return 0;
}

namespace {

// Whether the table's changed bytes [from, to) hold the entry of no cluster
// of a kept directory, so that each kept chain still follows as it did. A
// wide change is not looked into: the chains are then followed again.
bool kept_chains_untouched(const FatFs& fs, std::size_t from, std::size_t to) {
    constexpr std::uint64_t most_entries = 64;
    const std::uint64_t bits = fs.table.bits;
    if (bits == 0) return false;
    const std::uint64_t first = std::uint64_t{from} * 8 / bits;
    const std::uint64_t last = (std::uint64_t{to} * 8 + bits - 1) / bits;
    if (last - first > most_entries) return false;
    for (std::uint64_t c = first; c <= last; ++c) {
        if (fs.kept_clusters.count(static_cast<std::uint32_t>(c)) != 0) return false;
    }
    return true;
}

}  // namespace

int fs_write_fat(FatFs& fs, bool now) {
    if (!fat_dirty(fs.table)) return 0;
    fs.wrote = true;
    ++fs.epoch;  // the directories' bytes stay as they are
    const std::uint64_t before = fs.generation++;
    const bool chains_stand = kept_chains_untouched(fs, fs.table.dirty_from, fs.table.dirty_to);
    fs.written_from = std::min(fs.written_from, fs.table.dirty_from);
    fs.written_to = std::max(fs.written_to, fs.table.dirty_to);
    int rc = 0;
    if (!now && deferring(fs)) {
        auto& p = fs.pending;
        // The table as the image holds it. Until a flush has told, the
        // table this call started from: nothing before it in this hold
        // changed the table but through a flush.
        if (!p.image_table_known) {
            p.image_table = fs.table_at_start;
            p.image_table_known = true;
        }
        p.fat_from = p.fat_from == p.fat_to ? fs.table.dirty_from : std::min(p.fat_from, fs.table.dirty_from);
        p.fat_to = std::max(p.fat_to, fs.table.dirty_to);
        fs.table.dirty_from = fs.table.dirty_to = 0;
    } else {
        const std::size_t from = fs.table.dirty_from, to = fs.table.dirty_to;
        rc = write_fat(*fs.store, fs.layout, fs.table);
        auto& known = fs.pending.image_table;
        if (rc == 0 && fs.pending.image_table_known && known.size() == fs.table.bytes.size()) {
            std::copy(fs.table.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      fs.table.bytes.begin() + static_cast<std::ptrdiff_t>(to), known.begin() + static_cast<std::ptrdiff_t>(from));
        }
    }
    if (rc != 0) {
        drop_directories(fs);
        fs.loaded = false;
        fs.write_failed = fs.fat_failed = true;
        return rc;
    }
    // A new file's clusters leave the directories' chains as they were: a
    // save of many files into one does not follow its chain for each.
    if (chains_stand) {
        for (auto& [first, data] : fs.kept_directories) {
            if (data->chain_generation == before) data->chain_generation = fs.generation;
        }
    }
    return 0;
}

int read_chain(FatFs& fs, const std::vector<std::uint32_t>& chain, std::uint64_t pos, void* out, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    return for_each_run(fs, chain, pos, n, [&](std::uint64_t at, std::size_t into, std::size_t len) {
        return fs_read(fs, at, bytes + into, len);
    });
}

int write_chain(FatFs& fs, const std::vector<std::uint32_t>& chain, std::uint64_t pos, const void* in,
                std::size_t n) {
    static const std::array<std::uint8_t, 65536> zeros{};
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    return for_each_run(fs, chain, pos, n, [&](std::uint64_t at, std::size_t into, std::size_t len) {
        if (bytes != nullptr) return fs_write(fs, at, bytes + into, len);
        for (std::size_t done = 0; done < len;) {
            const std::size_t part = std::min(len - done, zeros.size());
            const int rc = fs_write(fs, at + done, zeros.data(), part);
            if (rc != 0) return rc;
            done += part;
        }
        return 0;
    });
}

void set_entry_cluster(EntryBytes& e, std::uint32_t cluster) {
    put_u16(e, entry_layout::first_cluster, static_cast<std::uint16_t>(cluster));
}

void set_entry_size(EntryBytes& e, std::uint32_t size) { put_u32(e, entry_layout::file_size, size); }

namespace {

FatStamp stamp_of(FatFs& fs, std::int64_t sec) {
    if (!fs.in_operation) return fat_stamp_from_seconds(fs.clock, sec);
    for (std::size_t i = 0; i < fs.stamp_memo_count; ++i) {
        if (fs.stamp_memo[i].sec == sec) return fs.stamp_memo[i].stamp;
    }
    const FatStamp stamp = fat_stamp_from_seconds(fs.clock, sec);
    fs.stamp_memo[fs.stamp_memo_next] = FatFs::StampMemo{sec, stamp};
    fs.stamp_memo_next = (fs.stamp_memo_next + 1) % fs.stamp_memo.size();
    fs.stamp_memo_count = std::min(fs.stamp_memo_count + 1, fs.stamp_memo.size());
    return stamp;
}

}  // namespace

void forget_stamps(FatFs& fs) {
    fs.stamp_memo_count = 0;
    fs.stamp_memo_next = 0;
}

void set_entry_stamp(FatFs& fs, EntryBytes& e, std::int64_t sec) {
    const FatStamp stamp = stamp_of(fs, sec);
    put_u16(e, entry_layout::write_time, stamp.time);
    put_u16(e, entry_layout::write_date, stamp.date);
}

EntryBytes new_entry(FatFs& fs, const std::array<std::uint8_t, 11>& name, std::uint8_t attributes,
                     std::int64_t now) {
    EntryBytes e{};
    std::copy(name.begin(), name.end(), e.begin());
    e[entry_layout::attributes] = attributes;
    const FatStamp stamp = stamp_of(fs, now);
    put_u16(e, entry_layout::creation_time, stamp.time);
    put_u16(e, entry_layout::creation_date, stamp.date);
    put_u16(e, entry_layout::access_date, stamp.date);
    put_u16(e, entry_layout::write_time, stamp.time);
    put_u16(e, entry_layout::write_date, stamp.date);
    return e;
}

std::int64_t now_seconds(const FatFs& fs) { return fs.clock.now_seconds(); }

namespace {

// TZ once for each operation of the programs: every stamp of its lookups
// is turned into seconds under it.
const std::optional<std::string>& zone_now(FatFs& fs) {
    auto& zone = fs.operation_zone;
    if (!fs.in_operation || !zone.read) {
        zone.value = fs.clock.getenv("TZ");
        zone.read = fs.in_operation;
    }
    return zone.value;
}

std::int64_t stamp_seconds(FatFs& fs, FatStamp stamp) {
    const std::optional<std::string>& tz = zone_now(fs);
    const std::string_view zone = tz ? std::string_view(*tz) : std::string_view();
    auto& last = fs.last_stamp;
    if (!last.valid || last.date != stamp.date || last.time != stamp.time || last.zone_set != tz.has_value() ||
        last.zone != zone) {
        last.seconds = seconds_from_fat_stamp(fs.clock, stamp);
        last.date = stamp.date;
        last.time = stamp.time;
        last.zone_set = tz.has_value();
        last.zone = zone;
        last.valid = true;
    }
    return last.seconds;
}

}  // namespace

void entry_stat(FatFs& fs, const EntryBytes& e, std::uint64_t offset, HostStat* out) {
    *out = HostStat{};
    out->is_dir = entry_is_dir(e);
    out->size = out->is_dir ? 0 : entry_size(e);
    out->mtime_sec =
        stamp_seconds(fs, FatStamp{get_u16(e, entry_layout::write_date), get_u16(e, entry_layout::write_time)});
    // A directory entry keeps no status-change time: its write stamp is the
    // nearest it has (the image file's own ctime moves with every entry).
    out->ctime_sec = out->mtime_sec;
    out->device = fs.store->device();
    out->inode = entry_inode(fs, offset);
    const bool read_only = (e[entry_layout::attributes] & attr_read_only) != 0;
    out->permissions = out->is_dir ? 0777u : (read_only ? 0444u : 0666u);
}

void root_stat(FatFs& fs, HostStat* out) {
    *out = HostStat{};
    out->is_dir = true;
    out->mtime_sec = seconds_from_fat_stamp(fs.clock, FatStamp{});
    out->ctime_sec = out->mtime_sec;
    out->device = fs.store->device();
    out->inode = entry_inode(fs, 0);
    out->permissions = 0777;
}

}  // namespace kor::fat
