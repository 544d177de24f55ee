// The POSIX file system, clock and memory members of the host record.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/core/errors.h"
#include "platform/core/host.h"
#include "platform/posix/posix_internal.h"

namespace kor {

namespace {

int last_error(ErrnoContext context = ErrnoContext::general) { return translate_errno(errno, context); }

HostKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return HostKind::file;
    if (S_ISDIR(mode)) return HostKind::directory;
    if (S_ISLNK(mode)) return HostKind::link;
    return HostKind::other;
}

void from_stat(const struct stat& st, HostStat* out) {
    out->kind = kind_of(st.st_mode);
    out->is_dir = S_ISDIR(st.st_mode);
    // A directory has no size on the original system: a bill that lists one
    // then reports it as an empty file instead of failing to copy it.
    out->size = out->is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    out->mtime_sec = st.st_mtim.tv_sec;
    out->mtime_nsec = st.st_mtim.tv_nsec;
    out->ctime_sec = st.st_ctim.tv_sec;
    out->ctime_nsec = st.st_ctim.tv_nsec;
    out->device = static_cast<std::uint64_t>(st.st_dev);
    out->inode = static_cast<std::uint64_t>(st.st_ino);
    out->permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    out->owner = static_cast<std::uint32_t>(st.st_uid);
    out->group = static_cast<std::uint32_t>(st.st_gid);
    out->links = static_cast<std::uint64_t>(st.st_nlink);
    out->is_block_device = S_ISBLK(st.st_mode);
}

int posix_fstat(int fd, HostStat* out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    from_stat(st, out);
    if (S_ISBLK(st.st_mode)) {
        // A device's size is its capacity, which only the device can say.
        std::uint64_t capacity = 0;
        if (::ioctl(fd, BLKGETSIZE64, &capacity) != 0) return last_error();
        out->size = capacity;
    }
    return 0;
}

int posix_sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_error();
    }
    return 0;
}

int posix_start_writeback(int fd) {
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : last_error();
}

int posix_open_root(const std::string& path, int* dir) {
    // The volume's own path comes from the drive map, not from data, so it
    // may pass through links; nothing below it may.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    *dir = fd;
    return 0;
}

int posix_stat_path(const std::string& path, HostStat* out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return last_error();
    from_stat(st, out);
    return 0;
}

int posix_real_path(const std::string& path, std::string* real) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return last_error();
    *real = resolved;
    std::free(resolved);
    return 0;
}

int posix_open_dir_at(int dir, const std::string& name, int* sub) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? 2 : last_error();
    *sub = fd;
    return 0;
}

int posix_stat_at(int dir, const std::string& name, HostStat* out) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    from_stat(st, out);
    return 0;
}

int posix_read_link_at(int dir, const std::string& name, std::string* target) {
    char buf[4096];
    ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf);
    if (n < 0) return last_error();
    if (static_cast<std::size_t>(n) >= sizeof buf) return 22;  // longer than any path of a volume
    target->assign(buf, static_cast<std::size_t>(n));
    return 0;
}

int posix_list_dir(int dir, std::vector<std::string>* names) {
    // A descriptor of its own: closedir closes it, and the caller's stays.
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        int rc = last_error();
        ::close(fd);
        return rc;
    }
    names->clear();
    errno = 0;
    while (struct dirent* entry = ::readdir(stream)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
        errno = 0;
    }
    // A listing cut short by a failing medium is no listing.
    int rc = errno != 0 ? last_error() : 0;
    ::closedir(stream);
    return rc;
}

// O_NONBLOCK keeps a FIFO from hanging the open (and is no change for a
// regular file, whose reads and writes never block). A write open does not
// truncate: that waits until the file has passed the checks after the open.
int open_flags(int flags) {
    const int always = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    switch (flags & host_access_mask) {
        case host_read: return always | O_RDONLY;
        case host_write: return always | O_WRONLY | O_CREAT | ((flags & host_create_excl) ? O_EXCL : 0);
        case host_append: return always | O_WRONLY | O_APPEND | O_CREAT;
        case host_read_write: return always | O_RDWR;
        default: return -1;
    }
}

// Whatever is not a regular file is refused after the open, so that
// nothing swapped in after a check slips through; a status call that fails
// is its own error. Then a write open empties the file: a file refused here
// (a bill, CONFIG.SYS behind a failing medium) keeps every byte. 0, or the
// error with `opened` closed.
int check_opened(int opened, bool check, bool reading, bool truncate, const StatusCall& status) {
    int rc = 0;
    if (check) {
        struct stat st;
        if (status(opened, &st) != 0) {
            rc = last_error();
        } else if (!S_ISREG(st.st_mode)) {
            // A directory opened as a file is 13, as on the original system.
            rc = reading && !S_ISDIR(st.st_mode) ? 2 : 13;
        }
    }
    if (rc == 0 && truncate && ::ftruncate(opened, 0) != 0) rc = last_error();
    if (rc != 0) ::close(opened);
    return rc;
}

}  // namespace

int posix_open_at_with(int dir, const std::string& name, int flags, std::uint32_t permissions, int* fd,
                       const StatusCall& status) {
    const int os_flags = open_flags(flags);
    if (os_flags < 0) return 22;
    const bool reading = (flags & host_access_mask) == host_read;
    int opened;
    do {
        opened = ::openat(dir, name.c_str(), os_flags, static_cast<mode_t>(permissions & 0777));
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        // A link in the last place (O_NOFOLLOW) is no file the programs use.
        if (errno == ELOOP) return reading ? 2 : 13;
        return last_error();
    }
    // A file made by this open is a regular file; a file the caller has just
    // seen as one is read no further than the size it saw.
    const bool made = (os_flags & O_EXCL) != 0;
    const bool check = !made && !(reading && (flags & host_checked));
    const bool truncate = (flags & host_access_mask) == host_write && !made;
    if (int rc = check_opened(opened, check, reading, truncate, status)) return rc;
    *fd = opened;
    return 0;
}

namespace {

int posix_open_at(int dir, const std::string& name, int flags, std::uint32_t permissions, int* fd) {
    return posix_open_at_with(dir, name, flags, permissions, fd, ::fstat);
}

int posix_read(int fd, void* buf, std::size_t n, std::size_t* got) {
    *got = 0;
    char* out = static_cast<char*>(buf);
    while (*got < n) {
        ssize_t r = ::read(fd, out + *got, n - *got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (r == 0) break;
        *got += static_cast<std::size_t>(r);
        // Only regular files are read here, and a regular file gives less
        // than asked only at its end: asking again would only hear so.
        if (*got < n) break;
    }
    return 0;
}

int posix_write(int fd, const void* buf, std::size_t n, std::size_t* put) {
    *put = 0;
    const char* in = static_cast<const char*>(buf);
    while (*put < n) {
        ssize_t w = ::write(fd, in + *put, n - *put);
        if (w < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (w == 0) return 28;
        *put += static_cast<std::size_t>(w);
    }
    return 0;
}

int posix_copy_range(int in, int out, std::size_t n, std::size_t* moved, bool* unsupported) {
    *moved = 0;
    *unsupported = false;
    while (*moved < n) {
        ssize_t r = ::copy_file_range(in, nullptr, out, nullptr, n - *moved, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (*moved == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EBADF ||
                                errno == EOPNOTSUPP)) {
                *unsupported = true;
                return 0;
            }
            return last_error();
        }
        if (r == 0) break;
        *moved += static_cast<std::size_t>(r);
    }
    return 0;
}

int posix_seek(int fd, std::uint64_t pos) {
    if (pos > static_cast<std::uint64_t>(INT64_MAX)) return 22;
    if (::lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0) return last_error();
    return 0;
}

int posix_close(int fd) { return ::close(fd) == 0 ? 0 : last_error(); }

int posix_truncate(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX)) return 22;
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return last_error();
    }
    return 0;
}

int posix_set_mtime(int fd, std::int64_t sec, std::int64_t nsec) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(nsec);
    return ::futimens(fd, times) == 0 ? 0 : last_error();
}

int posix_set_mtime_at(int dir, const std::string& name, std::int64_t sec, std::int64_t nsec) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(nsec);
    return ::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : last_error();
}

int posix_set_owner_and_mode(int fd, const HostStat& like) {
    // The owner can be given away only by root; elsewhere the file stays the
    // caller's, which is all the host allows.
    if (::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0 && errno != EPERM) {
        return last_error();
    }
    return ::fchmod(fd, static_cast<mode_t>(like.permissions & 07777)) == 0 ? 0 : last_error();
}

int posix_rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace) {
    if (replace) return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : last_error();
    // The original system refuses to rename onto an existing name; the
    // host's rename would silently replace it.
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return 13;
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    struct stat st;
    if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 13;
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : last_error();
}

int posix_fs_space(const std::string& path, std::uint64_t* free_bytes, std::uint64_t* total_bytes) {
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0) return last_error();
    *free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    *total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return 0;
}

bool posix_getcwd(std::string* cwd) {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
    *cwd = buf.data();
    return true;
}

std::uint32_t posix_available_memory() {
    // A 16-bit program could never have more than this in one block; on this
    // host the allocator practically always has it.
    void* probe = std::malloc(65535);
    if (probe == nullptr) return 0;
    std::free(probe);
    return 65535;
}

std::int64_t posix_steady_ms() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void posix_sleep_ms(std::int64_t ms) {
    if (ms <= 0) return;
    struct timespec step {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
    (void)::nanosleep(&step, nullptr);
}

}  // namespace

const Host& posix_host() {
    static const Host host = [] {
        Host h;
        fill_posix_ops(&h);
        return h;
    }();
    return host;
}

void fill_posix_ops(Host* host) {
    host->open_root = posix_open_root;
    host->stat_path = posix_stat_path;
    host->real_path = posix_real_path;
    host->open_dir_at = posix_open_dir_at;
    host->stat_at = posix_stat_at;
    host->read_link_at = posix_read_link_at;
    host->list_dir = posix_list_dir;
    host->open_at = posix_open_at;
    host->read = posix_read;
    host->write = posix_write;
    host->seek = posix_seek;
    host->copy_range = posix_copy_range;
    host->close = posix_close;
    host->fstat = posix_fstat;
    host->sync = posix_sync;
    host->start_writeback = posix_start_writeback;
    host->set_mtime = posix_set_mtime;
    host->set_mtime_at = posix_set_mtime_at;
    host->truncate = posix_truncate;
    host->set_owner_and_mode = posix_set_owner_and_mode;
    host->unlink_at = [](int dir, const std::string& name) {
        return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : last_error();
    };
    host->mkdir_at = [](int dir, const std::string& name) {
        return ::mkdirat(dir, name.c_str(), 0777) == 0 ? 0 : last_error(ErrnoContext::make_dir);
    };
    host->rmdir_at = [](int dir, const std::string& name) {
        return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : last_error();
    };
    host->rename_at = posix_rename_at;
    host->fs_space = posix_fs_space;
    host->getcwd = posix_getcwd;
    host->getenv = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    host->now_seconds = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    host->steady_ms = posix_steady_ms;
    host->sleep_ms = posix_sleep_ms;
    host->available_memory = posix_available_memory;
    fill_posix_process(host);
    fill_posix_locks(host);
    fill_posix_images(host);
    fill_posix_diskettes(host);
}

}  // namespace kor
