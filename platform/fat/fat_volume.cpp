// The Volume members of a FAT image: the ones that only read, opening files,
// and the dispatch of the changing ones (fat_changes.cpp).
#include "platform/fat/fat_volume.h"

#include <algorithm>
#include <string>

#include "platform/core/errors.h"
#include "platform/fat/fat_changes.h"
#include "platform/fat/fat_dir.h"
#include "platform/fat/fat_file.h"
#include "platform/fat/fat_owners.h"
#include "platform/posix/posix_internal.h"

namespace kor {

namespace {

using namespace fat;

bool read_only(const EntryBytes& e) { return (e[entry_layout::attributes] & attr_read_only) != 0; }

// The directory a location names, and the clusters a subdirectory listed
// in it must not lead back to. 2 when it is no usable directory.
int open_directory(FatFs& fs, const Location& loc, Directory* dir, std::vector<std::uint32_t>* ancestors) {
    *ancestors = loc.ancestors;
    if (loc.is_root) return read_directory(fs, 0, dir);
    if (!loc.usable || loc.entry.kind != EntryKind::directory) return 2;
    const std::uint32_t cluster = entry_cluster(loc.entry.bytes);
    ancestors->push_back(cluster);
    return read_directory(fs, cluster, dir);
}

bool listed(const FoundEntry& entry, const std::vector<std::uint32_t>& ancestors) {
    if (entry.kind == EntryKind::file) return true;
    if (entry.kind != EntryKind::directory) return false;
    const std::uint32_t cluster = entry_cluster(entry.bytes);
    return cluster != 0 && std::find(ancestors.begin(), ancestors.end(), cluster) == ancestors.end();
}

// Statuses kept during one operation of the programs, at most this many.
constexpr std::size_t max_kept_stats = 64;

struct FatVolume final : Volume {
    std::shared_ptr<FatFs> fs;
    RegionLock region_lock;  // empty: the programs' locks are not kept
    // What stat found during one operation of the programs (between
    // begin_operation and end_operation), by the path as asked for: the
    // checks of one copy ask the image once. Trusted only while nothing was
    // written and nothing read again since (the epoch, fat_fs.h); an open
    // file's status is kept by the same rule.
    struct KeptStat {
        std::size_t path_hash = 0;  // path_hash(path): most slots are passed over on it alone
        VolumePath path;
        std::uint64_t epoch = 0;
        int rc = 0;
        HostStat st;
        // Where the lookup led, when it got to the last component: an open
        // in the same operation starts from it, for reading from the entry
        // found (a file or directory, not the root), for writing from the
        // place of a file to make or empty.
        bool located = false;
        Location location;
        bool has_entry() const { return located && !location.is_root && location.usable; }
    };
    // The first kept_count slots hold this operation's statuses; the slots
    // themselves stay from one operation to the next, so that keeping a
    // status reuses their storage rather than allocating it anew.
    std::vector<KeptStat> kept_stats;
    std::size_t kept_count = 0;

    static std::size_t path_hash(const VolumePath& path) {
        std::size_t h = path.size();
        for (const std::string& part : path) h = h * 31 + std::hash<std::string>{}(part);
        return h;
    }

    // The place of the status kept for `path`; kept_count when none is. An
    // operation may span many files: the latest, likeliest slots come first.
    std::size_t kept_index(const VolumePath& path, std::size_t h) const {
        for (std::size_t i = kept_count; i-- > 0;) {
            if (kept_stats[i].path_hash == h && kept_stats[i].path == path) return i;
        }
        return kept_count;
    }

    KeptStat& new_kept_slot(const VolumePath& path, std::size_t h) {
        if (kept_count >= max_kept_stats) forget_kept_stats();
        if (kept_count == kept_stats.size()) kept_stats.emplace_back();
        KeptStat& slot = kept_stats[kept_count++];
        slot.path_hash = h;
        slot.path = path;
        return slot;
    }

    // Runs a changing member as one writing operation: 13 at once, before
    // anything is read, on an image that is not writable.
    template <typename Change>
    int change(Change body) {
        if (!fs->store->writable()) return 13;
        Operation op(*fs, true);
        if (op.status != 0) return op.status;
        return body();
    }

    int stat(const VolumePath& path, HostStat* out) override {
        if (!fs->in_operation) return stat_now(path, out);
        const std::size_t h = path_hash(path);
        const std::size_t at = kept_index(path, h);
        KeptStat* kept = at < kept_count ? &kept_stats[at] : nullptr;
        if (kept != nullptr && kept->epoch == fs->epoch) {
            *out = kept->st;
            return kept->rc;
        }
        Location location;
        bool located = false;
        const int rc = stat_now(path, out, &location, &located);
        if (rc == 0 || rc == 2) {
            KeptStat& slot = kept != nullptr ? *kept : new_kept_slot(path, h);
            slot.epoch = fs->epoch;
            slot.rc = rc;
            slot.st = rc == 0 ? *out : HostStat{};
            slot.located = located;
            slot.location = std::move(location);
        }
        return rc;
    }

    int stat_now(const VolumePath& path, HostStat* out, Location* where = nullptr, bool* located = nullptr) {
        Operation op(*fs, false);
        if (op.status != 0) return op.status;
        Location loc;
        const int rc = locate(*fs, path, &loc);
        if (rc != 0) return rc;
        int result = 0;
        if (loc.is_root) {
            root_stat(*fs, out);
        } else if (!loc.usable) {
            result = 2;
        } else {
            entry_stat(*fs, loc.entry.bytes, loc.entry.offset, out);
        }
        if (where != nullptr) {
            *where = std::move(loc);
            *located = true;
        }
        return result;
    }

    // The entry a stat of this operation found, while nothing was written or
    // read again since (checked after the open's Operation took its hold).
    const FoundEntry* kept_lookup(const VolumePath& path) const {
        const KeptStat* kept = kept_now(path);
        return kept != nullptr && kept->has_entry() ? &kept->location.entry : nullptr;
    }

    // The status a stat of this operation kept, while nothing was written or
    // read again since.
    const KeptStat* kept_now(const VolumePath& path) const {
        if (!fs->in_operation) return nullptr;
        const std::size_t at = kept_index(path, path_hash(path));
        if (at == kept_count || kept_stats[at].epoch != fs->epoch) return nullptr;
        return &kept_stats[at];
    }

    // Where `path` leads: as a stat of this operation found it, else looked up.
    int locate_now(const VolumePath& path, Location* loc) {
        const KeptStat* kept = kept_now(path);
        if (kept != nullptr && kept->located && still_kept(*fs, kept->location)) {
            *loc = kept->location;
            return 0;
        }
        return locate(*fs, path, loc);
    }

    // The slots keep no directory of an operation that ended: it could be
    // large, and dropped from the volume's own store since.
    void forget_kept_stats() {
        for (std::size_t i = 0; i < kept_count; ++i) kept_stats[i].location.parent.data.reset();
        kept_count = 0;
    }

    int list(const VolumePath& dir_path, std::vector<std::string>* names) override {
        Operation op(*fs, false);
        if (op.status != 0) return op.status;
        Location loc;
        Directory dir;
        std::vector<std::uint32_t> ancestors;
        int rc = locate(*fs, dir_path, &loc);
        if (rc == 0) rc = open_directory(*fs, loc, &dir, &ancestors);
        if (rc != 0) return rc;
        names->clear();
        for (const FoundEntry& entry : named_entries(*fs, dir)) {
            if (listed(entry, ancestors)) names->push_back(entry.name);
        }
        return 0;
    }

    int open(const VolumePath& path, OpenHow how, std::uint32_t permissions,
             std::unique_ptr<VolumeFile>* out) override {
        if (how == OpenHow::read) {
            Operation op(*fs, false);
            if (op.status != 0) return op.status;
            if (const FoundEntry* known = kept_lookup(path)) {
                return known->kind != EntryKind::file ? 13 : hand_out(how, *known, out);
            }
            return open_existing(path, how, out);
        }
        return change([&] {
            if (how == OpenHow::read_write) return open_existing(path, how, out);
            return open_for_writing(path, how, permissions, out);
        });
    }

    int open_existing(const VolumePath& path, OpenHow how, std::unique_ptr<VolumeFile>* out) {
        Location loc;
        const int rc = locate(*fs, path, &loc);
        if (rc != 0) return rc;
        if (loc.is_root) return 13;
        if (!loc.usable) return 2;
        if (loc.entry.kind != EntryKind::file || (how != OpenHow::read && read_only(loc.entry.bytes))) return 13;
        if (how != OpenHow::read && directory_sound(*fs, loc.parent) != 0) return 32;
        return hand_out(how, loc.entry, out);
    }

    int open_for_writing(const VolumePath& path, OpenHow how, std::uint32_t permissions,
                         std::unique_ptr<VolumeFile>* out) {
        Location loc;
        int rc = locate_now(path, &loc);
        if (rc != 0) return rc;
        if (loc.is_root) return 13;
        if (loc.found && (!loc.usable || loc.entry.kind != EntryKind::file)) return 13;
        if (loc.found && how != OpenHow::write_new && read_only(loc.entry.bytes)) return 13;
        // Nothing is emptied or made where a damaged chain would change.
        if (directory_sound(*fs, loc.parent) != 0 || (loc.found && entry_sound(*fs, loc.entry.bytes) != 0)) return 32;
        if (loc.found && how == OpenHow::write) rc = truncate_file(*fs, loc.entry);
        if (loc.found && how == OpenHow::write_new) {
            rc = remove_found_file(*fs, loc);
            if (rc == 0) rc = locate(*fs, path, &loc);  // its directory changed
            if (rc == 0 && loc.found) rc = 13;         // a second entry of that name
        }
        if (rc != 0) return rc;
        if (!loc.found || how == OpenHow::write_new) {
            if (!loc.name_ok) return 22;
            const std::uint8_t attributes = attr_archive | ((permissions & 0222) == 0 ? attr_read_only : 0);
            rc = create_file(*fs, loc, attributes, &loc.entry);
            if (rc != 0) return rc;
        }
        return hand_out(how, loc.entry, out);
    }

    int hand_out(OpenHow how, const FoundEntry& entry, std::unique_ptr<VolumeFile>* out) {
        std::vector<std::uint32_t> chain;
        if (entry_sound(*fs, entry.bytes) != 0 || file_chain(*fs, entry.bytes, &chain) != 0) return 32;
        *out = make_fat_file(fs, how, entry.offset, entry.bytes, std::move(chain));
        return 0;
    }

    int remove(const VolumePath& path) override { return change([&] { return remove_path(*fs, path); }); }
    int make_dir(const VolumePath& path) override { return change([&] { return make_dir_path(*fs, path); }); }
    int remove_dir(const VolumePath& path) override { return change([&] { return remove_dir_path(*fs, path); }); }
    int rename(const VolumePath& from, const VolumePath& to) override {
        return change([&] { return rename_path(*fs, from, to); });
    }
    int replace(const VolumePath& from, const VolumePath& to) override {
        return change([&] { return replace_path(*fs, from, to); });
    }
    int set_stamp(const VolumePath& path, std::int64_t sec, std::int64_t) override {
        return change([&] { return set_stamp_path(*fs, path, sec); });
    }

    int space(std::uint64_t* free_bytes, std::uint64_t* total_bytes) override {
        Operation op(*fs, false);
        if (op.status != 0) return op.status;
        const std::uint64_t cb = fs->layout.cluster_bytes();
        *free_bytes = std::uint64_t{fs->table.free_count} * cb;
        *total_bytes = std::uint64_t{fs->layout.cluster_count} * cb;
        return 0;
    }

    int cluster_size(std::uint32_t* bytes) override {
        Operation op(*fs, false);
        if (op.status != 0) return op.status;
        *bytes = fs->layout.cluster_bytes();
        return 0;
    }

    int removable() override {
        if (fs->store->device_removable() == 1) return 1;
        return !fs->layout.partitioned && fs->store->size() <= largest_diskette_image ? 1 : 0;
    }

    ~FatVolume() override {
        fs->in_operation = false;
        release_hold(*fs);
    }

    void forget() override {
        release_hold(*fs);  // the image may be another file after the reopen
        fs->loaded = false;
        reads_stale(*fs);  // nothing read before stands, in an operation either
        forget_stamps(*fs);
        forget_kept_stats();
        fs->store->reopen();
    }

    // The lock of an entry is the region of its place in the image; the
    // root has none and takes place 0, which no entry has.
    int lock(const VolumePath& path, int* fd) override {
        *fd = -1;
        if (!region_lock) return 0;
        std::uint64_t place = 0;
        {
            Operation op(*fs, false);
            if (op.status != 0) return op.status;
            Location loc;
            if (int rc = locate(*fs, path, &loc)) return rc;
            if (!loc.is_root && !loc.usable) return 2;
            if (!loc.is_root) place = loc.entry.offset;
        }
        return region_lock(place, fd);
    }

    // Forcing the image (with what waits written first) forces the
    // directory too, and whatever else was written.
    int sync_dir_of(const VolumePath&) override { return fs_sync(*fs); }
    int sync_medium() override { return fs_sync(*fs); }
    int start_medium_sync(std::function<int()>* finish) override { return fs_start_sync(*fs, finish); }

    void begin_operation() override {
        fs->in_operation = true;
        fs->operation_zone.read = false;
        forget_stamps(*fs);
    }
    void end_operation() override {
        fs->in_operation = false;
        fs->operation_zone.read = false;
        forget_stamps(*fs);
        release_hold(*fs);
        forget_kept_stats();
    }
};

}  // namespace

bool image_lock_timed_out(Volume& volume) {
    auto* image = dynamic_cast<FatVolume*>(&volume);
    return image != nullptr && image->fs->store->lock_timed_out();
}

int mount_fat_volume(const Host& host, std::unique_ptr<ImageStore> store, std::unique_ptr<Volume>* out,
                     RegionLock region_lock, bool* busy) {
    auto fs = std::make_shared<FatFs>();
    fs->store = std::move(store);
    fs->clock = fat::clock_of(host);
    if (busy != nullptr) *busy = false;
    {
        Operation op(*fs, false);
        if (op.status != 0) {
            if (busy != nullptr) *busy = fs->store->lock_timed_out();
            return err_not_ready;
        }
    }
    auto volume = std::make_unique<FatVolume>();
    volume->fs = std::move(fs);
    volume->region_lock = std::move(region_lock);
    *out = std::move(volume);
    return 0;
}

int mount_fat_volume(std::unique_ptr<ImageStore> store, std::unique_ptr<Volume>* out, bool* busy) {
    return mount_fat_volume(posix_host(), std::move(store), out, {}, busy);
}

}  // namespace kor
