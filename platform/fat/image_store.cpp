// The two image stores: a host file (POSIX calls) and a shared byte vector.
#include "platform/fat/image_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/core/errors.h"
#include "platform/core/interrupts.h"

namespace kor {

namespace {

// A host file's stamps may stay put for this long after a write (a FAT host
// file system keeps 2-second stamps; others keep a clock tick).
constexpr std::int64_t stamp_step_ns = 2'000'000'000;

bool inside(std::uint64_t offset, std::size_t n, std::uint64_t size) {
    return offset <= size && n <= size - offset;
}

std::int64_t monotonic_ms() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Sleeps `ms`, cut short by a signal; false when a signal is noted, so the
// wait ends at once and the copy cleans up and ends the program.
bool pause_ms(std::int64_t ms) {
    if (pending_interrupt() != 0) return false;
    struct timespec step {ms / 1000, (ms % 1000) * 1'000'000};
    (void)::nanosleep(&step, nullptr);
    return pending_interrupt() == 0;
}

bool refused_for_writing(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }

int open_fd(const std::string& path, bool* can_write, int* fd_out) {
    // O_NONBLOCK: a FIFO at the path must not stall the opening; it is
    // refused below as not a regular file.
    const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | common);
    } while (fd < 0 && errno == EINTR);
    *can_write = fd >= 0;
    if (fd < 0 && (refused_for_writing(errno) || errno == EISDIR)) {
        do {
            fd = ::open(path.c_str(), O_RDONLY | common);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) return errno == EISDIR ? 22 : translate_errno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 22;
    }
    if (*can_write && (st.st_mode & 0222) == 0) {
        // Root may write any file; a diskette image without any write bit
        // is write-protected all the same.
        ::close(fd);
        *can_write = false;
        do {
            fd = ::open(path.c_str(), O_RDONLY | common);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return translate_errno(errno);
    }
    *fd_out = fd;
    return 0;
}

struct FileStore final : ImageStore {
    std::string path;
    int fd = -1;
    bool can_write = false;
    std::uint64_t bytes = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool busy = false;  // the last lock() timed out

    ~FileStore() override {
        if (fd >= 0) ::close(fd);
    }

    int take_identity() {
        struct stat st;
        if (::fstat(fd, &st) != 0) return 32;
        bytes = static_cast<std::uint64_t>(st.st_size);
        dev = static_cast<std::uint64_t>(st.st_dev);
        ino = static_cast<std::uint64_t>(st.st_ino);
        return 0;
    }

    int read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (!inside(offset, n, bytes)) return 32;
        auto* out = static_cast<std::uint8_t*>(buf);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return 32;  // a failure, or the file shrank under us
            done += static_cast<std::size_t>(r);
        }
        return 0;
    }

    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (!can_write) return 13;
        if (!inside(offset, n, bytes)) return 32;
        const auto* in = static_cast<const std::uint8_t*>(buf);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(fd, in + done, n - done, static_cast<off_t>(offset + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return 32;
            done += static_cast<std::size_t>(w);
        }
        return 0;
    }

    std::uint64_t size() override { return bytes; }
    bool writable() override { return can_write; }

    int version(ImageVersion* out) override {
        struct stat st;
        struct timespec now;
        if (::fstat(fd, &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return 32;
        bytes = static_cast<std::uint64_t>(st.st_size);
        *out = ImageVersion{};
        out->size = bytes;
        out->mtime_sec = st.st_mtim.tv_sec;
        out->mtime_nsec = st.st_mtim.tv_nsec;
        out->device = static_cast<std::uint64_t>(st.st_dev);
        out->inode = static_cast<std::uint64_t>(st.st_ino);
        const std::int64_t age_ns = (static_cast<std::int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                                    (now.tv_nsec - st.st_mtim.tv_nsec);
        out->settled = age_ns >= stamp_step_ns;
        return 0;
    }

    int lock(bool exclusive) override {
        busy = false;
        const int how = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        const std::int64_t give_up = monotonic_ms() + lock_wait_ms;
        while (::flock(fd, how) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return 32;
            const std::int64_t left = give_up - monotonic_ms();
            if (left <= 0) {
                busy = true;
                return 32;
            }
            if (!pause_ms(std::min<std::int64_t>(left, lock_poll_ms))) return 32;
        }
        return 0;
    }

    bool lock_timed_out() override { return busy; }

    void unlock() override { (void)::flock(fd, LOCK_UN); }  // closing would free it too

    int sync() override {
        while (::fsync(fd) != 0) {
            if (errno != EINTR) return 32;
        }
        return 0;
    }

    std::uint64_t device() override { return dev; }
    std::uint64_t inode() override { return ino; }

    void reopen() override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return;  // gone: keep what is open
        if (static_cast<std::uint64_t>(st.st_dev) == dev && static_cast<std::uint64_t>(st.st_ino) == ino) return;
        bool new_can_write = false;
        int new_fd = -1;
        if (open_fd(path, &new_can_write, &new_fd) != 0) return;
        ::close(fd);
        fd = new_fd;
        can_write = new_can_write;
        if (take_identity() != 0) bytes = 0;  // every access then fails with 32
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

int open_image_file(const std::string& host_path, std::unique_ptr<ImageStore>* out) {
    auto store = std::make_unique<FileStore>();
    store->path = host_path;
    const int rc = open_fd(host_path, &store->can_write, &store->fd);
    if (rc != 0) return rc;
    if (store->take_identity() != 0) return 32;
    *out = std::move(store);
    return 0;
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
