// Archival diskette images through LibDsk: the whole diskette in memory,
// written back beside the image and renamed over it.
#include "platform/fat/archival_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/fat/fat_volume.h"
#include "platform/core/interrupts.h"

#ifdef KOR_HAVE_LIBDSK
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
extern "C" {
#include <libdsk.h>
}
#endif

namespace kor {

namespace {

// The formats whose LibDsk driver writes an image it reads back unchanged
// (tried with dsktrans on a 1.44 MB FAT diskette). apridisk and sap read
// but do not write so; raw-like drivers are not archival at all.
constexpr std::array<const char*, 9> writing_drivers = {"imd",  "tele", "copyqm", "dsk", "edsk",
                                                        "ldbs", "qrst", "ydsk",   "cfi"};
constexpr std::array<const char*, 9> not_archival = {"raw",    "rawoo",  "rawob",    "logical", "floppy",
                                                     "remote", "rcpmfs", "nanowasp", "myz80"};

bool listed(const std::string& name, const char* const* first, std::size_t n) {
    return std::any_of(first, first + n, [&](const char* entry) { return name == entry; });
}

}  // namespace

bool archival_format_writes(const std::string& driver) {
    return listed(driver, writing_drivers.data(), writing_drivers.size());
}

#ifndef KOR_HAVE_LIBDSK

bool archival_images_supported() { return false; }

int open_archival_image(Host&, const std::string&, std::unique_ptr<ImageStore>*) { return 2823; }

#else

bool archival_images_supported() { return true; }

namespace {

constexpr std::int64_t stamp_step_ns = 2'000'000'000;

std::int64_t monotonic_ms() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool has_cfi_name(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return tail == ".CFI";
}

// One diskette as LibDsk reads it.
struct Diskette {
    std::string driver;
    std::string comment;
    DSK_GEOMETRY geom{};
    std::vector<std::uint8_t> bytes;
};

std::uint64_t sector_count(const DSK_GEOMETRY& g) {
    return std::uint64_t{g.dg_cylinders} * g.dg_heads * g.dg_sectors;
}

// The largest sector any format holds is 16 KiB (size code 7).
constexpr std::size_t sector_room = 64 * 1024;

// How long the child reading a diskette may take.
constexpr unsigned child_seconds = 20;

// The largest archival file kept for comparison (raw-like formats of a
// 2.88 MB diskette with their headers stay far below).
constexpr std::uint64_t max_file_bytes = 8 * 1024 * 1024;

// Every sector in logical order (cylinder, then head): the raw image's.
int read_sectors(DSK_PDRIVER drv, Diskette* disk) {
    const DSK_GEOMETRY& g = disk->geom;
    if (g.dg_secsize == 0 || g.dg_secsize > 8192 || g.dg_sidedness != SIDES_ALT) return 2823;
    const std::uint64_t total = sector_count(g) * g.dg_secsize;
    if (total == 0 || total > largest_diskette_image) return 2823;
    disk->bytes.assign(total, 0);
    // A damaged image's sector can be larger than the geometry says, and the
    // driver copies all of it: it lands in room to spare, of which the
    // geometry's part is taken.
    std::vector<std::uint8_t> sector(sector_room, 0);
    for (std::uint64_t s = 0; s < sector_count(g); ++s) {
        if (dsk_lread(drv, &g, sector.data(), static_cast<dsk_lsect_t>(s)) != DSK_ERR_OK) return 2823;
        std::memcpy(disk->bytes.data() + s * g.dg_secsize, sector.data(), g.dg_secsize);
    }
    return 0;
}

// 0 with *disk read whole; 2823 when LibDsk takes the file for no archival
// format, finds no geometry or cannot read a sector.
int read_diskette(const std::string& path, Diskette* disk) {
    DSK_PDRIVER drv = nullptr;
    if (dsk_open(&drv, path.c_str(), has_cfi_name(path) ? "cfi" : nullptr, nullptr) != DSK_ERR_OK) return 2823;
    const char* name = dsk_drvname(drv);
    disk->driver = name != nullptr ? name : "";
    int rc = disk->driver.empty() || listed(disk->driver, not_archival.data(), not_archival.size()) ? 2823 : 0;
    if (rc == 0 && dsk_getgeom(drv, &disk->geom) != DSK_ERR_OK) rc = 2823;
    if (rc == 0) rc = read_sectors(drv, disk);
    char* comment = nullptr;
    if (rc == 0 && dsk_get_comment(drv, &comment) == DSK_ERR_OK && comment != nullptr) disk->comment = comment;
    (void)dsk_close(&drv);
    return rc;
}

// A pipe's whole transfer, retried over short counts and signals.
bool put_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool get_all(int fd, void* data, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool get_text(int fd, std::string* text) {
    std::uint32_t n = 0;
    if (!get_all(fd, &n, sizeof n) || n > 65536) return false;
    text->assign(n, '\0');
    return get_all(fd, text->data(), n);
}

// The child's half: the diskette read and sent whole, or nothing.
[[noreturn]] void send_diskette(int fd, const std::string& path) {
    // LibDsk's own complaints about a damaged file are not the program's.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) (void)::dup2(null_fd, 2);
    (void)::alarm(child_seconds);  // a driver caught in a loop ends
    Diskette disk;
    if (read_diskette(path, &disk) == 0) {
        const auto driver_n = static_cast<std::uint32_t>(disk.driver.size());
        const auto comment_n = static_cast<std::uint32_t>(std::min<std::size_t>(disk.comment.size(), 65536));
        const auto bytes_n = static_cast<std::uint32_t>(disk.bytes.size());
        (void)(put_all(fd, &driver_n, sizeof driver_n) && put_all(fd, disk.driver.data(), driver_n) &&
               put_all(fd, &comment_n, sizeof comment_n) && put_all(fd, disk.comment.data(), comment_n) &&
               put_all(fd, &disk.geom, sizeof disk.geom) && put_all(fd, &bytes_n, sizeof bytes_n) &&
               put_all(fd, disk.bytes.data(), bytes_n));
    }
    ::_exit(0);
}

// read_diskette in a child process: LibDsk's drivers are not hardened
// against damaged files (a crafted TeleDisk image can crash them), and a
// crash or a hang there must end no program. 2823 for whatever the child
// did not send whole.
int read_diskette_apart(const std::string& path, Diskette* disk) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return 2823;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return 2823;
    }
    if (child == 0) {
        ::close(ends[0]);
        send_diskette(ends[1], path);
    }
    ::close(ends[1]);
    std::uint32_t bytes_n = 0;
    bool whole = get_text(ends[0], &disk->driver) && get_text(ends[0], &disk->comment) &&
                 get_all(ends[0], &disk->geom, sizeof disk->geom) && get_all(ends[0], &bytes_n, sizeof bytes_n) &&
                 bytes_n <= largest_diskette_image && bytes_n == sector_count(disk->geom) * disk->geom.dg_secsize;
    if (whole) {
        disk->bytes.assign(bytes_n, 0);
        whole = get_all(ends[0], disk->bytes.data(), bytes_n);
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return whole && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 2823;
}

// Makes `path` afresh in the diskette's format holding its bytes.
int write_diskette(const std::string& path, const Diskette& disk) {
    DSK_PDRIVER drv = nullptr;
    if (dsk_creat(&drv, path.c_str(), disk.driver.c_str(), nullptr) != DSK_ERR_OK) return 32;
    DSK_GEOMETRY g = disk.geom;
    int rc = 0;
    if (!disk.comment.empty()) (void)dsk_set_comment(drv, disk.comment.c_str());
    for (dsk_pcyl_t c = 0; rc == 0 && c < g.dg_cylinders; ++c) {
        for (dsk_phead_t h = 0; rc == 0 && h < g.dg_heads; ++h) {
            if (dsk_apform(drv, &g, c, h, 0xE5) != DSK_ERR_OK) rc = 32;
        }
    }
    for (std::uint64_t s = 0; rc == 0 && s < sector_count(g); ++s) {
        if (dsk_lwrite(drv, &g, disk.bytes.data() + s * g.dg_secsize, static_cast<dsk_lsect_t>(s)) != DSK_ERR_OK) {
            rc = 32;
        }
    }
    if (dsk_close(&drv) != DSK_ERR_OK) rc = 32;
    return rc;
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

    explicit ArchivalOps(const Host& h)
        : open_image(h.open_image), stat_path(h.stat_path), open_root(h.open_root), open_at(h.open_at),
          rename_at(h.rename_at), unlink_at(h.unlink_at), set_owner_and_mode(h.set_owner_and_mode),
          fstat(h.fstat), pread_at(h.pread_at), try_lock_image(h.try_lock_image), unlock_image(h.unlock_image), sync(h.sync),
          close(h.close), now_seconds(h.now_seconds) {}
};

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
    Diskette disk;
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
        Diskette fresh;
        if (read_diskette_apart(path, &fresh) != 0) return 32;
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
        const std::int64_t give_up = monotonic_ms() + lock_wait_ms;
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
            const std::int64_t left = give_up - monotonic_ms();
            if (left <= 0) {
                busy = true;
                return 32;
            }
            if (pending_interrupt() != 0) return 32;
            struct timespec step {0, std::min<std::int64_t>(left, lock_poll_ms) * 1'000'000};
            (void)::nanosleep(&step, nullptr);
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
        int rc = write_diskette(dir + "/" + new_name, disk);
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
    static std::atomic<std::uint64_t> next_inode{1};
    auto store = std::make_unique<ArchivalStore>(host);
    store->path = host_path;
    split_path(host_path, &store->dir, &store->name);
    store->own_inode = next_inode++ | (std::uint64_t{1} << 63);  // apart from memory images' numbers
    if (host.open_image(host_path, &store->fd, &store->file_writable) != 0) return 2823;
    if (store->lock_file(false) != 0) return 2823;
    int rc = read_diskette_apart(host_path, &store->disk);
    if (rc == 0) rc = store->take_state() == 0 ? 0 : 2823;
    if (rc == 0) (void)store->keep_file_bytes();
    (void)host.unlock_image(store->fd);
    if (rc != 0) return rc;
    *out = std::move(store);
    return 0;
}

#endif

}  // namespace kor
