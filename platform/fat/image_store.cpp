// The two image stores: a host file (through the Host's image members) and
// a shared byte vector.
#include "platform/fat/image_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/core/interrupts.h"
#include "platform/posix/posix_internal.h"

namespace kor {

namespace {

// A host file's stamps may stay put for this long after a write (a FAT host
// file system keeps 2-second stamps; others keep a clock tick).
constexpr std::int64_t stamp_step_ns = 2'000'000'000;

bool inside(std::uint64_t offset, std::size_t n, std::uint64_t size) {
    return offset <= size && n <= size - offset;
}

// The bytes read ahead for small reads that follow one another (the data of
// many small files in a row): one host read for many. Only reads that move
// forward by less than a window fill it, so scattered reads cost no more
// than before.
constexpr std::size_t window_bytes = 32 * 1024;
constexpr std::size_t windowed_read_max = window_bytes / 4;

// What a file store read ahead, trusted only under the lock it was read
// in: another program may change the image once the lock is let go.
struct ReadWindow {
    std::vector<std::uint8_t> bytes;
    std::uint64_t at = 0;
    std::size_t length = 0;
    std::uint64_t last_end = 0;  // where the last read ended
    bool follows = false;        // last_end is known

    bool holds(std::uint64_t offset, std::size_t n) const {
        return length > 0 && offset >= at && offset - at <= length && n <= length - (offset - at);
    }
    void forget() {
        length = 0;
        follows = false;
    }
    // Our own write, so that the window stays what the image holds.
    void written(std::uint64_t offset, const void* buf, std::size_t n) {
        if (length == 0 || offset >= at + length || offset + n <= at) return;
        const std::uint64_t from = std::max(offset, at);
        const std::uint64_t to = std::min<std::uint64_t>(offset + n, at + length);
        std::memcpy(bytes.data() + (from - at), static_cast<const std::uint8_t*>(buf) + (from - offset),
                    static_cast<std::size_t>(to - from));
    }
};

// Sleeps `ms`, cut short by a signal; false when a signal is noted, so the
// wait ends at once and the copy cleans up and ends the program.
bool pause_ms(const std::function<void(std::int64_t)>& sleep_ms, std::int64_t ms) {
    if (pending_interrupt() != 0) return false;
    sleep_ms(ms);
    return pending_interrupt() == 0;
}

// The members of the Host a file store calls, copied: the store may outlive
// the record it was opened through (copies of one record share the mounts).
struct ImageOps {
    std::function<int(const std::string&, int*, bool*)> open_image;
    std::function<int(const std::string&, HostStat*)> stat_path;
    std::function<int(int, std::uint64_t, void*, std::size_t, std::size_t*)> pread_at;
    std::function<int(int, std::uint64_t, const void*, std::size_t, std::size_t*)> pwrite_at;
    std::function<int(int, HostStat*)> fstat;
    std::function<int(int, bool)> try_lock_image;
    std::function<int(int)> unlock_image;
    std::function<int(int)> sync;
    std::function<int(int)> start_writeback;
    std::function<int(int)> close;
    std::function<std::int64_t()> now_seconds;
    std::function<int(const std::string&)> removable_media;
    std::function<std::int64_t()> steady_ms;
    std::function<void(std::int64_t)> sleep_ms;

    explicit ImageOps(const Host& h)
        : open_image(h.open_image), stat_path(h.stat_path), pread_at(h.pread_at), pwrite_at(h.pwrite_at),
          fstat(h.fstat), try_lock_image(h.try_lock_image), unlock_image(h.unlock_image), sync(h.sync),
          start_writeback(h.start_writeback), close(h.close), now_seconds(h.now_seconds),
          removable_media(h.removable_media), steady_ms(h.steady_ms), sleep_ms(h.sleep_ms) {}
};

struct FileStore final : ImageStore {
    ImageOps host;
    std::string path;
    int fd = -1;
    bool can_write = false;
    std::uint64_t bytes = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool busy = false;  // the last lock() timed out
    bool device_node = false;
    bool locked = false;
    ReadWindow window;
    std::function<int(int, std::int64_t, std::int64_t)> set_mtime;  // the host's, copied as `host`

    explicit FileStore(const Host& h) : host(h), set_mtime(h.set_mtime) {}
    ~FileStore() override {
        if (fd >= 0) (void)host.close(fd);
    }

    int take_identity() {
        HostStat st;
        if (host.fstat(fd, &st) != 0) return 32;
        bytes = st.size;
        dev = st.device;
        ino = st.inode;
        device_node = st.is_block_device;
        return 0;
    }

    int read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (!inside(offset, n, bytes)) return 32;
        const bool follows = window.follows && offset >= window.last_end && offset - window.last_end < window_bytes;
        window.last_end = offset + n;
        window.follows = locked;
        // A block device is left to the kernel's own read-ahead, which knows
        // the device: on a real diskette drive a window read for nothing
        // costs a good part of a second.
        if (locked && !device_node && n > 0 && n <= windowed_read_max) {
            if (!window.holds(offset, n) && follows) fill_window(offset, n);
            if (window.holds(offset, n)) {
                std::memcpy(buf, window.bytes.data() + (offset - window.at), n);
                return 0;
            }
        }
        std::size_t got = 0;
        // Short: a failure, or the file shrank under us.
        return host.pread_at(fd, offset, buf, n, &got) == 0 && got == n ? 0 : 32;
    }

    // The window from `offset` on, as far as the image goes; left empty
    // when the host gives less than the n bytes wanted (the plain read then
    // reports it).
    void fill_window(std::uint64_t offset, std::size_t n) {
        window.length = 0;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(window_bytes, bytes - offset));
        window.bytes.resize(window_bytes);
        std::size_t got = 0;
        if (host.pread_at(fd, offset, window.bytes.data(), length, &got) != 0 || got < n) return;
        window.at = offset;
        window.length = got;
    }

    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (!can_write) return 13;
        if (!inside(offset, n, bytes)) return 32;
        return put_at(offset, buf, n);
    }

    int write_growing(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (!can_write) return 13;
        if (offset > UINT64_MAX - n) return 32;
        if (int rc = put_at(offset, buf, n)) return rc;
        bytes = std::max(bytes, offset + n);
        return 0;
    }

    int put_at(std::uint64_t offset, const void* buf, std::size_t n) {
        std::size_t put = 0;
        if (host.pwrite_at(fd, offset, buf, n, &put) != 0 || put != n) {
            window.forget();  // part of it may have reached the image
            return 32;
        }
        window.written(offset, buf, n);
        return 0;
    }

    std::uint64_t size() override { return bytes; }
    bool writable() override { return can_write; }

    int version(ImageVersion* out) override {
        HostStat st;
        if (host.fstat(fd, &st) != 0) return 32;
        bytes = st.size;
        *out = ImageVersion{};
        out->size = bytes;
        out->mtime_sec = st.mtime_sec;
        out->mtime_nsec = st.mtime_nsec;
        out->device = st.device;
        out->inode = st.inode;
        // The clock in whole seconds: the age comes out short by less than
        // one, which only delays trusting what was read.
        const std::int64_t age_ns = (host.now_seconds() - st.mtime_sec) * 1'000'000'000 - st.mtime_nsec;
        out->settled = !device_node && age_ns >= stamp_step_ns;
        return 0;
    }

    int lock(bool exclusive) override {
        busy = false;
        window.forget();
        locked = false;  // a failed change of a held lock may have let it go
        const std::int64_t give_up = host.steady_ms() + lock_wait_ms;
        for (;;) {
            const int rc = host.try_lock_image(fd, exclusive);
            if (rc == 0) {
                locked = true;
                return 0;
            }
            if (rc != lock_busy) return 32;
            const std::int64_t left = give_up - host.steady_ms();
            if (left <= 0) {
                busy = true;
                return 32;
            }
            if (!pause_ms(host.sleep_ms, std::min<std::int64_t>(left, lock_poll_ms))) return 32;
        }
    }

    bool lock_timed_out() override { return busy; }

    void unlock() override {
        window.forget();
        locked = false;
        (void)host.unlock_image(fd);  // closing would free it too
    }

    int sync() override { return host.sync(fd) == 0 ? 0 : 32; }

    bool start_writeback() override {
        if (device_node) return false;
        if (host.start_writeback) (void)host.start_writeback(fd);  // a hint: sync() does it all anyway
        return true;
    }

    std::uint64_t device() override { return dev; }
    std::uint64_t inode() override { return ino; }
    bool block_device() override { return device_node; }
    int device_removable() override {
        return device_node && host.removable_media && host.removable_media(path) == 1 ? 1 : 0;
    }

    void reopen() override {
        HostStat st;
        if (host.stat_path(path, &st) != 0) return;  // gone: keep what is open
        if (st.device == dev && st.inode == ino) return;
        bool new_can_write = false;
        int new_fd = -1;
        if (host.open_image(path, &new_fd, &new_can_write) != 0) return;
        window.forget();
        locked = false;  // the lock was on the file let go
        (void)host.close(fd);
        fd = new_fd;
        can_write = new_can_write;
        if (take_identity() != 0) bytes = 0;  // every access then fails with 32
    }

    // Our own write stamped the file M; another program's write within the
    // same tick of the host's clock would stamp it M again, unseen. Put
    // back to M less a nanosecond (the file system rounds that down to its
    // own step), the stamp lies below every stamp a later write can get
    // while the clock does not run back past M: any such write moves it.
    // Where the stamp cannot be set (not the file's owner), the token
    // stays unsettled for its step, as before.
    int seal(ImageVersion* out) override {
        if (const int rc = version(out); rc != 0) return rc;
        if (out->settled || device_node || !can_write || !set_mtime) return 0;
        // A stamp of whole seconds may come from a file system that keeps
        // no finer step (a FAT one keeps 2 s): put back by that step, it
        // could land on the stamp the image had before our write, and a
        // backup that compares size and stamp would take the changed image
        // for the old one. Such a token stays unsettled for its step.
        if (out->mtime_nsec == 0) return 0;
        if (set_mtime(fd, out->mtime_sec, out->mtime_nsec - 1) != 0) return 0;
        ImageVersion put;
        if (version(&put) != 0) return 32;
        const bool below = put.mtime_sec < out->mtime_sec ||
                           (put.mtime_sec == out->mtime_sec && put.mtime_nsec < out->mtime_nsec);
        put.settled = put.settled || (below && put.size == out->size);
        *out = put;
        return 0;
    }
};

struct MemoryStore final : ImageStore {
    std::shared_ptr<MemoryImage> image;
    bool can_write = false;
    int lock_depth = 0;
    bool exclusive = false;

    int read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (!inside(offset, n, image->bytes.size())) return 32;
        if (n > 0) std::memcpy(buf, image->bytes.data() + offset, n);
        return 0;
    }

    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (!can_write) return 13;
        if (lock_depth == 0 || !exclusive) return 32;
        if (!inside(offset, n, image->bytes.size())) return 32;
        if (n > 0) std::memcpy(image->bytes.data() + offset, buf, n);
        ++image->changes;
        return 0;
    }

    int write_growing(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (!can_write) return 13;
        if (lock_depth == 0 || !exclusive) return 32;
        if (offset > image->bytes.max_size() || n > image->bytes.max_size() - offset) return 32;
        if (offset + n > image->bytes.size()) image->bytes.resize(static_cast<std::size_t>(offset + n), 0);
        return write_at(offset, buf, n);
    }

    std::uint64_t size() override { return image->bytes.size(); }
    bool writable() override { return can_write; }

    int version(ImageVersion* out) override {
        *out = ImageVersion{};
        out->size = image->bytes.size();
        out->inode = image->inode;
        out->changes = image->changes;
        return 0;
    }

    int lock(bool want_exclusive) override {
        ++lock_depth;
        exclusive = want_exclusive;
        return 0;
    }

    void unlock() override {
        if (lock_depth > 0) --lock_depth;
        if (lock_depth == 0) exclusive = false;
    }

    int sync() override { return 0; }
    std::uint64_t device() override { return 0; }
    std::uint64_t inode() override { return image->inode; }
    void reopen() override {}
};

}  // namespace

int open_image_file(Host& host, const std::string& host_path, std::unique_ptr<ImageStore>* out) {
    auto store = std::make_unique<FileStore>(host);
    store->path = host_path;
    const int rc = store->host.open_image(host_path, &store->fd, &store->can_write);
    // A device held by the host is refused like one without permission.
    if (rc == lock_busy) return 13;
    if (rc != 0) return rc == 2 || rc == 13 || rc == 22 ? rc : 32;
    if (store->take_identity() != 0) return 32;
    *out = std::move(store);
    return 0;
}

int open_image_file(const std::string& host_path, std::unique_ptr<ImageStore>* out) {
    Host host = posix_host();
    return open_image_file(host, host_path, out);
}

std::shared_ptr<MemoryImage> make_memory_image(std::vector<std::uint8_t> bytes) {
    static std::atomic<std::uint64_t> next_inode{1};
    auto image = std::make_shared<MemoryImage>();
    image->bytes = std::move(bytes);
    image->inode = next_inode++;
    return image;
}

std::unique_ptr<ImageStore> make_memory_store(std::shared_ptr<MemoryImage> image, bool writable) {
    auto store = std::make_unique<MemoryStore>();
    store->image = std::move(image);
    store->can_write = writable;
    return store;
}

}  // namespace kor
