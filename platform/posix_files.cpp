// The POSIX file system, clock and memory members of the host record.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/errors.h"
#include "platform/host.h"
#include "platform/posix_internal.h"

namespace kor {

namespace {

// Reads errno, so it must come directly after the failed call, before anything else can overwrite
// it. The context lets one errno value be translated differently for a particular operation, as
// mkdir below needs.
int last_error(ErrnoContext context = ErrnoContext::general) { return translate_errno(errno, context); }

void from_stat(const struct stat& st, HostStat* out) {
    out->is_dir = S_ISDIR(st.st_mode);
    // A directory has no size on the original system: a bill that lists one
    // then reports it as an empty file instead of failing to copy it.
    out->size = out->is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    out->mtime_sec = st.st_mtim.tv_sec;
    out->mtime_nsec = st.st_mtim.tv_nsec;
    out->device = static_cast<std::uint64_t>(st.st_dev);
    out->inode = static_cast<std::uint64_t>(st.st_ino);
    // Drops the file type bits and keeps the permission, setuid, setgid and sticky bits: 0100644
    // becomes 0644.
    out->permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
}

// Follows symbolic links, so a link reports its target and a dangling one fails. On failure *out
// is left untouched.
int posix_stat(const std::string& path, HostStat* out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return last_error();
    from_stat(st, out);
    return 0;
}

int posix_fstat(int fd, HostStat* out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    from_stat(st, out);
    return 0;
}

int posix_sync(int fd) {
    // A signal can interrupt the wait; the sync is then started again rather than reported as
    // failed.
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_error();
    }
    return 0;
}

int posix_list_dir(const std::string& path, std::vector<std::string>* names) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return last_error();
    // Cleared after the directory has opened, so a failed open leaves the caller's list as it was.
    // The names come in the order the directory yields them, unsorted.
    names->clear();
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(dir);
    return 0;
}

// Turns the host's access flags into those of open(). *fd is set on success alone, so a caller
// must not use it after a nonzero return.
int posix_open(const std::string& path, int flags, int* fd) {
    // Keeps the descriptor from being inherited by a program started through exec.
    int os_flags = O_CLOEXEC;
    switch (flags & host_access_mask) {
        case host_read: os_flags |= O_RDONLY; break;
        case host_write:
            // With host_create_excl an existing name makes the open fail; without it an existing
            // file is emptied.
            os_flags |= O_WRONLY | O_CREAT | ((flags & host_create_excl) ? O_EXCL : O_TRUNC);
            break;
        case host_append: os_flags |= O_WRONLY | O_APPEND | O_CREAT; break;
        // Neither creates nor empties: the file must already exist.
        case host_read_write: os_flags |= O_RDWR; break;
        default: return 22;
    }
    int opened;
    do {
        // The mode 0666 applies to a newly created file and is reduced by the process's umask.
        opened = ::open(path.c_str(), os_flags, 0666);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return last_error();
    // A directory opened for reading is a failure on the original system.
    struct stat st;
    // open() accepts a directory for reading, so the check has to be made on the descriptor, which
    // is closed again before the refusal.
    if (::fstat(opened, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(opened);
        return 13;
    }
    *fd = opened;
    return 0;
}

// Loops until n bytes have arrived or the file ends, since one read() may return less. With 60
// bytes left and n = 100, it returns 0 with *got = 60: a short count without an error means the
// end. After an error *got still tells how many bytes came before it.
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
    }
    return 0;
}

// Carries on after a partial write, so a return of 0 means that all n bytes were taken. On failure
// *put holds the count written before it.
int posix_write(int fd, const void* buf, std::size_t n, std::size_t* put) {
    *put = 0;
    const char* in = static_cast<const char*>(buf);
    while (*put < n) {
        ssize_t w = ::write(fd, in + *put, n - *put);
        if (w < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // Without this return, a write that takes nothing and reports no error would repeat for
        // ever.
        if (w == 0) return 28;
        *put += static_cast<std::size_t>(w);
    }
    return 0;
}

int posix_seek(int fd, std::uint64_t pos) {
    // off_t is signed: a larger position would turn negative in the cast below.
    if (pos > static_cast<std::uint64_t>(INT64_MAX)) return 22;
    if (::lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0) return last_error();
    return 0;
}

// Not repeated on EINTR, unlike read and write: Linux has released the descriptor by then, and a
// second close could hit one that another thread has just opened.
int posix_close(int fd) { return ::close(fd) == 0 ? 0 : last_error(); }

int posix_rename(const std::string& from, const std::string& to) {
    // The original system refuses to rename onto an existing name; the
    // host's rename would silently replace it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return 13;
    // EINVAL or ENOSYS can mean that the file system or kernel lacks RENAME_NOREPLACE, so the
    // check is then made by hand. Other errors are final.
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    struct stat st;
    // lstat rather than stat, so that a dangling symbolic link at the target also counts as an
    // existing name.
    if (::lstat(to.c_str(), &st) == 0) return 13;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : last_error();
}

int posix_set_mtime(const std::string& path, std::int64_t sec, std::int64_t nsec) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; tv_sec beside it is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(nsec);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : last_error();
}

// Free space is what an unprivileged user may still fill (f_bavail), without the blocks reserved
// for root, while the total includes them. Both are counted in units of f_frsize and widened to 64
// bits before multiplying: 1000 blocks of 4096 give 4096000 bytes.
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
        // ERANGE means the buffer was too small. It doubles from 4096 up to a last try with 2 MiB;
        // a longer path, or another error, gives false with *cwd unchanged.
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

}  // namespace

// Sets the members from plain functions and lambdas that capture nothing, then lets the process
// and lock parts add theirs. The console and image fillers are not called here.
void fill_posix_ops(Host* host) {
    host->stat = posix_stat;
    host->list_dir = posix_list_dir;
    host->open = posix_open;
    host->read = posix_read;
    host->write = posix_write;
    host->seek = posix_seek;
    host->close = posix_close;
    host->fstat = posix_fstat;
    host->sync = posix_sync;
    host->unlink = [](const std::string& p) { return ::unlink(p.c_str()) == 0 ? 0 : last_error(); };
    host->mkdir = [](const std::string& p) {
        // The make_dir context gives mkdir its own translation of errno.
        return ::mkdir(p.c_str(), 0777) == 0 ? 0 : last_error(ErrnoContext::make_dir);
    };
    host->rmdir = [](const std::string& p) { return ::rmdir(p.c_str()) == 0 ? 0 : last_error(); };
    host->rename = posix_rename;
    // Unlike the rename member, this one takes the place of an existing target file.
    host->replace = [](const std::string& from, const std::string& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : last_error();
    };
    host->set_mtime = posix_set_mtime;
    host->fs_space = posix_fs_space;
    host->getcwd = posix_getcwd;
    host->getenv = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        // An unset variable gives nullopt, one set to nothing an empty string, so callers can tell
        // them apart.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    host->now_seconds = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    host->available_memory = posix_available_memory;
    fill_posix_process(host);
    fill_posix_locks(host);
}

}  // namespace kor
