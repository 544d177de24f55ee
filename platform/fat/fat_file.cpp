#include "platform/fat/fat_file.h"

#include <algorithm>

#include "platform/fat/fat_dir.h"
#include "platform/fat/fat_owners.h"

namespace kor::fat {

namespace {

// Not a generation the volume ever has: the chain must be read again.
constexpr std::uint64_t stale = ~std::uint64_t{0};

bool can_read(OpenHow how) { return how == OpenHow::read || how == OpenHow::read_write; }

struct FatFile final : VolumeFile {
    std::shared_ptr<FatFs> fs;
    OpenHow how = OpenHow::read;
    std::uint64_t offset = 0;  // of the directory entry
    EntryBytes bytes{};        // the entry as last read
    std::vector<std::uint32_t> chain;
    std::uint64_t generation = stale;
    // The volume's epoch when `bytes` was last read from the image (or
    // found by the lookup that opened the file).
    std::uint64_t read_epoch = stale;
    std::uint64_t pos = 0;
    bool closed = false;
    // The size when it was opened to read: an entry found shorter since was
    // cut short by another program, and reading on would end the copy early.
    std::uint64_t opened_size = 0;
    // The stamp a write leaves (stamp_writes_with); the time of writing
    // where none was given.
    bool stamp_given = false;
    std::int64_t given_stamp = 0;

    // The entry as the image holds it now, and its chain; 32 when the entry
    // is no longer a file (another program removed it).
    int reload() {
        if (read_epoch == fs->epoch) return 0;  // nothing can have changed it since
        EntryBytes now;
        if (!kept_entry(*fs, offset, &now) && fs_read(*fs, offset, now.data(), now.size()) != 0) return 32;
        if (entry_kind(now) != EntryKind::file) return 32;
        if (generation != fs->generation || entry_cluster(now) != entry_cluster(bytes)) {
            generation = stale;
            if (file_chain(*fs, now, &chain) != 0 || entry_sound(*fs, now) != 0) return 32;
            generation = fs->generation;
        } else if (entry_size(now) > chain.size() * std::uint64_t{fs->layout.cluster_bytes()}) {
            return 32;
        }
        bytes = now;
        read_epoch = fs->epoch;
        return 0;
    }

    int read(void* buf, std::size_t n, std::size_t* got) override {
        *got = 0;
        if (closed || !can_read(how)) return 9;
        Operation op(*fs, false);
        if (op.status != 0) return op.status;
        const int rc = reload();
        if (rc != 0) return rc;
        const std::uint64_t size = entry_size(bytes);
        if (how == OpenHow::read && size < opened_size) return 32;
        if (pos >= size || n == 0) return 0;
        const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - pos));
        if (read_chain(*fs, chain, pos, buf, len) != 0) return 32;
        pos += len;
        *got = len;
        return 0;
    }

    // Claims what the write needs beyond the chain, or what is left; the
    // byte the write can reach, or 0 when not one byte of it fits.
    std::uint64_t grow_for(std::uint64_t want_end) {
        const std::uint64_t cb = fs->layout.cluster_bytes();
        const std::uint64_t target = std::min(want_end, max_file_size);
        const std::uint64_t need = (target + cb - 1) / cb;
        std::uint64_t add = need > chain.size() ? need - chain.size() : 0;
        add = std::min<std::uint64_t>(add, fs->table.free_count);
        const std::uint64_t reach = std::min(target, (chain.size() + add) * cb);
        if (reach <= pos) return 0;
        if (add > 0) {
            generation = stale;  // until the write has gone through
            const std::uint32_t after = chain.empty() ? 0 : chain.back();
            const auto got = claim_clusters(fs->table, static_cast<std::uint32_t>(add), after);
            note_claimed(*fs, chain.empty() ? (got.empty() ? 0 : got[0]) : chain[0], got);
            chain.insert(chain.end(), got.begin(), got.end());
        }
        return reach;
    }

    // Data first (zeros over a gap left by a seek beyond the end), then the
    // FAT, then the entry.
    int put_bytes(const void* buf, std::uint64_t reach) {
        const std::uint64_t size = entry_size(bytes);
        int rc = 0;
        if (pos > size) rc = write_chain(*fs, chain, size, nullptr, static_cast<std::size_t>(pos - size));
        if (rc == 0) rc = write_chain(*fs, chain, pos, buf, static_cast<std::size_t>(reach - pos));
        if (rc == 0) rc = fs_write_fat(*fs);
        if (rc != 0) return rc;
        EntryBytes e = bytes;
        set_entry_size(e, static_cast<std::uint32_t>(std::max(size, reach)));
        set_entry_cluster(e, chain.empty() ? 0 : chain[0]);
        set_entry_stamp(*fs, e, stamp_given ? given_stamp : now_seconds(*fs));
        e[entry_layout::attributes] |= attr_archive;
        rc = write_entry(*fs, offset, e);
        if (rc != 0) return rc;
        bytes = e;
        generation = fs->generation;
        read_epoch = fs->epoch;  // the entry is as this file just wrote it
        return 0;
    }

    int write(const void* buf, std::size_t n, std::size_t* put) override {
        *put = 0;
        if (closed || how == OpenHow::read) return 9;
        if (n == 0) return 0;
        if (!fs->store->writable()) return 13;
        Operation op(*fs, true);
        if (op.status != 0) return op.status;
        int rc = reload();
        if (rc != 0) return rc;
        if (how == OpenHow::append) pos = entry_size(bytes);
        if (pos >= max_file_size) return 28;
        const std::uint64_t want_end = pos + std::min<std::uint64_t>(n, max_file_size);  // never wraps
        const std::uint64_t reach = grow_for(want_end);
        if (reach == 0) return 28;
        rc = put_bytes(buf, reach);
        if (rc != 0) {
            generation = stale;
            return rc;
        }
        *put = static_cast<std::size_t>(reach - pos);
        pos = reach;
        return *put < n ? 28 : 0;
    }

    int seek(std::uint64_t to) override {
        if (closed) return 9;
        pos = to;
        return 0;
    }

    int info(HostStat* out) override {
        if (closed) return 9;
        if (fs->in_operation && read_epoch == fs->epoch) {
            entry_stat(*fs, bytes, offset, out);
            return 0;
        }
        Operation op(*fs, false);
        if (op.status != 0) return op.status;
        const int rc = reload();
        if (rc != 0) return rc;
        entry_stat(*fs, bytes, offset, out);
        return 0;
    }

    int set_stamp(std::int64_t sec, std::int64_t) override {
        if (closed) return 9;
        if (!fs->store->writable()) return 13;
        Operation op(*fs, true);
        if (op.status != 0) return op.status;
        int rc = reload();
        if (rc != 0) return rc;
        EntryBytes e = bytes;
        set_entry_stamp(*fs, e, sec);
        if (e == bytes) return 0;  // the writes left it so already
        rc = write_entry(*fs, offset, e);
        if (rc != 0) return rc;
        bytes = e;
        read_epoch = fs->epoch;  // the entry is as this file just wrote it
        return 0;
    }

    void stamp_writes_with(std::int64_t sec, std::int64_t) override {
        stamp_given = true;
        given_stamp = sec;
    }

    // Entry first, then the FAT, as any truncation: a crash between the
    // two leaves lost clusters, never a file claiming what is free.
    int cut_back(std::uint64_t size) override {
        if (closed || how == OpenHow::read) return 9;
        if (!fs->store->writable()) return 13;
        Operation op(*fs, true);
        if (op.status != 0) return op.status;
        int rc = reload();
        if (rc != 0) return rc;
        if (size > entry_size(bytes)) return 22;
        const std::uint64_t cb = fs->layout.cluster_bytes();
        const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>((size + cb - 1) / cb, chain.size()));
        if (size < entry_size(bytes) || (keep == 0 && !chain.empty())) {
            EntryBytes e = bytes;
            set_entry_size(e, static_cast<std::uint32_t>(size));
            if (keep == 0) set_entry_cluster(e, 0);
            rc = write_entry(*fs, offset, e);
            if (rc != 0) return rc;
            bytes = e;
        }
        // Clusters a failed write claimed past the size go too.
        if (keep < chain.size()) {
            std::vector<std::uint32_t> tail(chain.begin() + static_cast<std::ptrdiff_t>(keep), chain.end());
            // The shorter entry reaches the image before the FAT lets go.
            rc = flush_pending(*fs);
            if (rc != 0) return rc;
            if (keep > 0) end_chain_at(fs->table, chain[keep - 1]);
            release_clusters(fs->table, tail);
            chain.resize(keep);
            generation = stale;
            rc = fs_write_fat(*fs, true);
            if (rc != 0) return rc;
            generation = fs->generation;
        }
        pos = std::min(pos, size);
        return 0;
    }

    int sync() override { return closed ? 9 : fs_sync(*fs); }

    int close() override {
        if (closed) return 9;
        closed = true;
        return 0;  // every write went through at once: nothing is held back
    }
};

}  // namespace

int file_chain(FatFs& fs, const EntryBytes& e, std::vector<std::uint32_t>* chain) {
    if (follow_chain(fs.table, entry_cluster(e), chain) != 0) return 32;
    if (entry_size(e) > chain->size() * std::uint64_t{fs.layout.cluster_bytes()}) return 32;
    return 0;
}

std::unique_ptr<VolumeFile> make_fat_file(std::shared_ptr<FatFs> fs, OpenHow how, std::uint64_t offset,
                                          const EntryBytes& bytes, std::vector<std::uint32_t> chain) {
    auto file = std::make_unique<FatFile>();
    file->generation = fs->generation;
    file->read_epoch = fs->epoch;
    file->fs = std::move(fs);
    file->how = how;
    file->offset = offset;
    file->bytes = bytes;
    file->chain = std::move(chain);
    file->opened_size = entry_size(bytes);
    return file;
}

}  // namespace kor::fat
