// Archival diskette images through LibDsk: the whole diskette in memory,
// written back beside the image and renamed over it.
#include "platform/fat/archival_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/fat/fat_volume.h"
#include "platform/core/interrupts.h"

namespace kor {

namespace {

// The formats whose LibDsk driver writes an image it reads back unchanged
// (tried with dsktrans on a 1.44 MB FAT diskette). apridisk and sap read
// but do not write so.
constexpr std::array<const char*, 9> writing_drivers = {"imd",  "tele", "copyqm", "dsk", "edsk",
                                                        "ldbs", "qrst", "ydsk",   "cfi"};

}  // namespace

bool archival_format_writes(const std::string& driver) {
    return std::any_of(writing_drivers.begin(), writing_drivers.end(),
                       [&](const char* entry) { return driver == entry; });
}

#ifdef KOR_HAVE_LIBDSK
bool archival_images_supported() { return true; }
#else
bool archival_images_supported() { return false; }
#endif

namespace {

constexpr std::int64_t stamp_step_ns = 2'000'000'000;

std::uint64_t sector_count(const DisketteGeometry& g) {
    return std::uint64_t{g.cylinders} * g.heads * g.sectors;
}

// How long the child reading a diskette may take.
constexpr unsigned child_seconds = 20;

// The largest comment kept, and what the child may send at most.
constexpr std::size_t comment_room = 65536;
constexpr std::size_t sent_room = largest_diskette_image + 2 * comment_room + 1024;

// The largest archival file kept for comparison (raw-like formats of a
// 2.88 MB diskette with their headers stay far below).
constexpr std::uint64_t max_file_bytes = 8 * 1024 * 1024;

// The diskette as the child sends it: each text and the bytes after their
// length, the geometry as it is (both ends are one program).
void put(std::string* out, const void* data, std::size_t n) { out->append(static_cast<const char*>(data), n); }

void put_text(std::string* out, const std::string& text) {
    const auto n = static_cast<std::uint32_t>(std::min(text.size(), comment_room));
    put(out, &n, sizeof n);
    put(out, text.data(), n);
}

std::string sent_form(const ArchivalDiskette& disk) {
    std::string out;
    put_text(&out, disk.driver);
    put_text(&out, disk.comment);
    put(&out, &disk.geometry, sizeof disk.geometry);
    const auto bytes_n = static_cast<std::uint32_t>(disk.bytes.size());
    put(&out, &bytes_n, sizeof bytes_n);
    put(&out, disk.bytes.data(), bytes_n);
    return out;
}

// Reads what the child sent, checking every length against what is left.
struct Received {
    const std::string& bytes;
    std::size_t at = 0;
    bool get(void* data, std::size_t n) {
        if (n > bytes.size() - at) return false;
        if (n > 0) std::memcpy(data, bytes.data() + at, n);
        at += n;
        return true;
    }
    bool get_text(std::string* text) {
        std::uint32_t n = 0;
        if (!get(&n, sizeof n) || n > comment_room || n > bytes.size() - at) return false;
        text->assign(bytes, at, n);
        at += n;
        return true;
    }
};

bool take_sent_form(const std::string& sent, ArchivalDiskette* disk) {
    Received in{sent};
    std::uint32_t bytes_n = 0;
    if (!in.get_text(&disk->driver) || !in.get_text(&disk->comment) ||
        !in.get(&disk->geometry, sizeof disk->geometry) || !in.get(&bytes_n, sizeof bytes_n)) {
        return false;
    }
    const DisketteGeometry& g = disk->geometry;
    if (bytes_n > largest_diskette_image || bytes_n != sector_count(g) * g.sector_size) return false;
    if (bytes_n != sent.size() - in.at) return false;
    disk->bytes.assign(sent.begin() + static_cast<std::ptrdiff_t>(in.at), sent.end());
    return true;
}

// The members of the Host the store calls, copied (as the file store's).
struct ArchivalOps {
    std::function<int(const std::string&, int*, bool*)> open_image;
    std::function<int(const std::string&, HostStat*)> stat_path;
    std::function<int(const std::string&, int*)> open_root;
    std::function<int(int, const std::string&, int, std::uint32_t, int*)> open_at;
    std::function<int(int, const std::string&, int, const std::string&, bool)> rename_at;
    std::function<int(int, const std::string&)> unlink_at;
    std::function<int(int, const HostStat&)> set_owner_and_mode;
    std::function<int(int, HostStat*)> fstat;
    std::function<int(int, std::uint64_t, void*, std::size_t, std::size_t*)> pread_at;
    std::function<int(int, bool)> try_lock_image;
    std::function<int(int)> unlock_image;
    std::function<int(int)> sync;
    std::function<int(int)> close;
    std::function<std::int64_t()> now_seconds;
    std::function<std::int64_t()> steady_ms;
    std::function<void(std::int64_t)> sleep_ms;
    std::function<int(const std::string&, std::uint64_t, ArchivalDiskette*)> read_diskette;
    std::function<int(const std::string&, const ArchivalDiskette&)> write_diskette;
    std::function<int(const std::function<std::string()>&, unsigned, std::size_t, std::string*)> run_apart;

    explicit ArchivalOps(const Host& h)
        : open_image(h.open_image), stat_path(h.stat_path), open_root(h.open_root), open_at(h.open_at),
          rename_at(h.rename_at), unlink_at(h.unlink_at), set_owner_and_mode(h.set_owner_and_mode),
          fstat(h.fstat), pread_at(h.pread_at), try_lock_image(h.try_lock_image), unlock_image(h.unlock_image), sync(h.sync),
          close(h.close), now_seconds(h.now_seconds), steady_ms(h.steady_ms), sleep_ms(h.sleep_ms),
          read_diskette(h.read_diskette), write_diskette(h.write_diskette), run_apart(h.run_apart) {}
};

// The diskette read in a child process: LibDsk's drivers are not hardened
// against damaged files (a crafted TeleDisk image can crash them), and a
// crash or a hang there must end no program. 2823 for whatever the child
// did not send whole.
int read_diskette_apart(const ArchivalOps& host, const std::string& path, ArchivalDiskette* disk) {
    const auto work = [&] {
        ArchivalDiskette read;
        if (host.read_diskette(path, largest_diskette_image, &read) != 0) return std::string();
        return sent_form(read);
    };
    std::string sent;
    if (host.run_apart(work, child_seconds, sent_room, &sent) != 0) return 2823;
    return take_sent_form(sent, disk) ? 0 : 2823;
}

bool same_file(const HostStat& a, const HostStat& b) { return a.device == b.device && a.inode == b.inode; }

bool same_state(const HostStat& a, const HostStat& b) {
    return same_file(a, b) && a.size == b.size && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec;
}

struct ArchivalStore final : ImageStore {
    ArchivalOps host;
    std::string dir;   // the image's folder and name, for the write-back
    std::string name;
    std::string path;
    int fd = -1;  // the file the bytes came from: its identity and the image's lock
    bool file_writable = false;
    ArchivalDiskette disk;
    std::string file_bytes;  // the file's own bytes when the diskette was read or written
    HostStat loaded;          // the file's state when the bytes were read or written
    bool settled = false;     // its stamp cannot hide a later change
    std::uint64_t own_inode = 0;
    std::uint64_t changes = 0;
    int depth = 0;
    bool exclusive = false;
    bool dirty = false;
    bool lost = false;  // a change that never reached the file was dropped
    bool busy = false;

    explicit ArchivalStore(const Host& h) : host(h) {}
    ~ArchivalStore() override {
        if (fd >= 0) (void)host.close(fd);
    }

    bool can_write() const { return file_writable && archival_format_writes(disk.driver); }

    int take_state() {
        if (host.fstat(fd, &loaded) != 0) return 32;
        const std::int64_t age_ns =
            (host.now_seconds() - loaded.mtime_sec) * 1'000'000'000 - loaded.mtime_nsec;
        settled = age_ns >= stamp_step_ns;
        return 0;
    }

    // Reads the file afresh when it may have changed since the bytes were
    // taken; a change moves the token, so the driver trusts nothing it kept.
    int refresh() {
        HostStat now;
        if (host.fstat(fd, &now) != 0) return 32;
        if (settled && same_state(now, loaded)) return 0;
        // The file's own bytes as they were: nothing changed, nothing to parse.
        std::string bytes_now;
        if (same_file(now, loaded) && read_file(now.size, &bytes_now) == 0 && bytes_now == file_bytes) {
            return take_state();
        }
        ArchivalDiskette fresh;
        if (read_diskette_apart(host, path, &fresh) != 0) return 32;
        if (fresh.bytes != disk.bytes || fresh.driver != disk.driver) {
            if (dirty) lost = true;
            dirty = false;
            disk = std::move(fresh);
            ++changes;
        }
        if (take_state() != 0) return 32;
        return keep_file_bytes();
    }

    // The whole file through its descriptor; 32 when it fails or is larger
    // than any diskette's file could sensibly be.
    int read_file(std::uint64_t size, std::string* out) {
        if (size > max_file_bytes) return 32;
        out->assign(static_cast<std::size_t>(size), '\0');
        std::size_t got = 0;
        if (size > 0 && (host.pread_at(fd, 0, out->data(), out->size(), &got) != 0 || got != size)) return 32;
        return 0;
    }

    // What the file holds now, to tell a later unchanged file cheaply.
    int keep_file_bytes() {
        if (read_file(loaded.size, &file_bytes) != 0) file_bytes.clear();
        return 0;
    }

    // The image's lock, on the file the path names now: another program's
    // write-back may have renamed a new file over the one held.
    int lock_file(bool want_exclusive) {
        const std::int64_t give_up = host.steady_ms() + lock_wait_ms;
        for (;;) {
            const int rc = host.try_lock_image(fd, want_exclusive);
            if (rc != 0 && rc != lock_busy) return 32;
            if (rc == 0) {
                HostStat named, held;
                if (host.stat_path(path, &named) != 0 || host.fstat(fd, &held) != 0) return unlock_and(32);
                if (same_file(named, held)) return 0;
                (void)host.unlock_image(fd);
                if (follow_path() != 0) return 32;
                continue;
            }
            const std::int64_t left = give_up - host.steady_ms();
            if (left <= 0) {
                busy = true;
                return 32;
            }
            if (pending_interrupt() != 0) return 32;
            host.sleep_ms(std::min<std::int64_t>(left, lock_poll_ms));
        }
    }

    int unlock_and(int rc) {
        (void)host.unlock_image(fd);
        return rc;
    }

    int follow_path() {
        int new_fd = -1;
        bool writable = false;
        if (host.open_image(path, &new_fd, &writable) != 0) return 32;
        (void)host.close(fd);
        fd = new_fd;
        file_writable = writable;
        settled = false;  // read afresh under the lock
        return 0;
    }

    int read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (offset > disk.bytes.size() || n > disk.bytes.size() - offset) return 32;
        if (n > 0) std::memcpy(buf, disk.bytes.data() + offset, n);
        return 0;
    }

    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (!can_write()) return 13;
        if (depth == 0 || !exclusive) return 32;
        if (offset > disk.bytes.size() || n > disk.bytes.size() - offset) return 32;
        if (n > 0) std::memcpy(disk.bytes.data() + offset, buf, n);
        dirty = true;
        ++changes;
        return 0;
    }

    std::uint64_t size() override { return disk.bytes.size(); }
    bool writable() override { return can_write(); }

    int version(ImageVersion* out) override {
        *out = ImageVersion{};
        out->size = disk.bytes.size();
        out->inode = own_inode;
        out->changes = changes;
        return 0;
    }

    int lock(bool want_exclusive) override {
        busy = false;
        if (depth > 0 && (exclusive || !want_exclusive)) {
            ++depth;
            return 0;
        }
        if (lock_file(want_exclusive) != 0) return 32;
        if (depth == 0 && refresh() != 0) return unlock_and(32);
        ++depth;
        exclusive = exclusive || want_exclusive;
        return 0;
    }

    bool lock_timed_out() override { return busy; }

    void unlock() override {
        if (depth == 0) return;
        if (depth == 1 && dirty) (void)write_back();
        if (--depth > 0) return;
        exclusive = false;
        (void)host.unlock_image(fd);
    }

    int sync() override {
        if (dirty && write_back() != 0) return 32;
        return lost ? 32 : 0;
    }

    std::uint64_t device() override { return loaded.device; }
    std::uint64_t inode() override { return loaded.inode; }
    void reopen() override {}  // lock() follows the path itself

    // The new file beside the image, synced, renamed over it; the folder
    // synced after. The store moves to the new file and holds the image's
    // lock there until unlock.
    int write_back() {
        const std::string new_name = name + archival_new_suffix;
        int dir_fd = -1;
        if (host.open_root(dir, &dir_fd) != 0) return 32;
        // What stands under the new name is a killed run's leftover or a
        // planted link: gone, so that the write makes a file of its own.
        (void)host.unlink_at(dir_fd, new_name);
        int rc = host.write_diskette(dir + "/" + new_name, disk) == 0 ? 0 : 32;
        int new_fd = -1;
        if (rc == 0) rc = host.open_at(dir_fd, new_name, host_read_write, 0, &new_fd) == 0 ? 0 : 32;
        if (rc == 0) (void)host.set_owner_and_mode(new_fd, loaded);  // keeps the image's own mode
        if (rc == 0 && host.sync(new_fd) != 0) rc = 32;
        if (rc == 0 && host.rename_at(dir_fd, new_name, dir_fd, name, true) != 0) rc = 32;
        if (rc == 0) (void)host.sync(dir_fd);
        if (rc != 0) {
            (void)host.unlink_at(dir_fd, new_name);
            if (new_fd >= 0) (void)host.close(new_fd);
        } else {
            // The old file's lock is released with its descriptor: whoever
            // waited on it finds the path renamed and follows.
            (void)host.close(fd);
            fd = new_fd;
            if (depth > 0) (void)host.try_lock_image(fd, exclusive);
            (void)take_state();
            (void)keep_file_bytes();
            dirty = false;
        }
        (void)host.close(dir_fd);
        return rc;
    }
};

void split_path(const std::string& path, std::string* dir, std::string* name) {
    const std::size_t slash = path.rfind('/');
    *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int open_archival_image(Host& host, const std::string& host_path, std::unique_ptr<ImageStore>* out) {
    if (!archival_images_supported()) return 2823;
    static std::atomic<std::uint64_t> next_inode{1};
    auto store = std::make_unique<ArchivalStore>(host);
    store->path = host_path;
    split_path(host_path, &store->dir, &store->name);
    store->own_inode = next_inode++ | (std::uint64_t{1} << 63);  // apart from memory images' numbers
    if (host.open_image(host_path, &store->fd, &store->file_writable) != 0) return 2823;
    if (store->lock_file(false) != 0) return 2823;
    int rc = read_diskette_apart(store->host, host_path, &store->disk);
    if (rc == 0) rc = store->take_state() == 0 ? 0 : 2823;
    if (rc == 0) (void)store->keep_file_bytes();
    (void)host.unlock_image(store->fd);
    if (rc != 0) return rc;
    *out = std::move(store);
    return 0;
}

}  // namespace kor
