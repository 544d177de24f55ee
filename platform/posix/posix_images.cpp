// The POSIX disk-image and local-time members of the host record.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/core/errors.h"
#include "platform/core/host.h"
#include "platform/posix/posix_internal.h"

namespace kor {

namespace {

bool refused_for_writing(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }

int open_retrying(const std::string& path, int flags) {
    // O_NONBLOCK: a FIFO at the path must not stall the opening; it is
    // refused afterwards as not a regular file.
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A device opened exclusively, held by a shared descriptor from then on:
// the exclusive opening is what refuses a device the host has mounted,
// and the shared one lets korcmd, started while the device is in use,
// open it in turn (the programs keep each other off it by their locks).
int share_device(const std::string& path, int exclusive_fd, bool writable) {
    const int fd = open_retrying(path, writable ? O_RDWR : O_RDONLY);
    const int saved = errno;
    ::close(exclusive_fd);
    errno = saved;
    return fd;
}

int posix_open_image(const std::string& path, int* fd_out, bool* writable) {
    // A block device is first opened exclusively: one the host has mounted
    // (or another program holds so) fails with EBUSY, and is not ready.
    struct stat named {};
    const bool device = ::stat(path.c_str(), &named) == 0 && S_ISBLK(named.st_mode);
    const int exclusive = device ? O_EXCL : 0;
    int fd = open_retrying(path, O_RDWR | exclusive);
    *writable = fd >= 0;
    if (fd < 0 && (refused_for_writing(errno) || errno == EISDIR)) fd = open_retrying(path, O_RDONLY | exclusive);
    if (fd < 0 && device && errno == EBUSY) return lock_busy;
    if (fd < 0) return errno == EISDIR ? 22 : translate_errno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (device && S_ISBLK(st.st_mode)))) {
        ::close(fd);
        return 22;
    }
    if (device) {
        fd = share_device(path, fd, *writable);
        if (fd < 0) return translate_errno(errno);
    } else if (*writable && (st.st_mode & 0222) == 0) {
        // Root may write any file; a diskette image without any write bit
        // is write-protected all the same.
        ::close(fd);
        *writable = false;
        fd = open_retrying(path, O_RDONLY);
        if (fd < 0) return translate_errno(errno);
    }
    *fd_out = fd;
    return 0;
}

int posix_pread_at(int fd, std::uint64_t pos, void* buf, std::size_t n, std::size_t* got) {
    auto* out = static_cast<std::uint8_t*>(buf);
    *got = 0;
    while (*got < n) {
        const ssize_t r = ::pread(fd, out + *got, n - *got, static_cast<off_t>(pos + *got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return translate_errno(errno);
        if (r == 0) break;
        *got += static_cast<std::size_t>(r);
    }
    return 0;
}

int posix_pwrite_at(int fd, std::uint64_t pos, const void* buf, std::size_t n, std::size_t* put) {
    const auto* in = static_cast<const std::uint8_t*>(buf);
    *put = 0;
    while (*put < n) {
        const ssize_t w = ::pwrite(fd, in + *put, n - *put, static_cast<off_t>(pos + *put));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return translate_errno(errno);
        if (w == 0) return 28;
        *put += static_cast<std::size_t>(w);
    }
    return 0;
}

int posix_try_lock_image(int fd, bool exclusive) {
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? lock_busy : translate_errno(errno);
    }
    return 0;
}

int posix_unlock_image(int fd) {
    while (::flock(fd, LOCK_UN) != 0) {
        if (errno != EINTR) return translate_errno(errno);
    }
    return 0;
}

int posix_local_time(std::int64_t sec, LocalTime* out) {
    const auto t = static_cast<std::time_t>(sec);
    struct tm local{};
    if (static_cast<std::int64_t>(t) != sec || localtime_r(&t, &local) == nullptr) return 22;
    *out = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour,        local.tm_min,     local.tm_sec};
    return 0;
}

int posix_local_seconds(const LocalTime& in, std::int64_t* sec) {
    struct tm local{};
    local.tm_year = in.year - 1900;
    local.tm_mon = in.month - 1;
    local.tm_mday = in.day;
    local.tm_hour = in.hour;
    local.tm_min = in.minute;
    local.tm_sec = in.second;
    local.tm_isdst = -1;  // whatever the zone's rule is on that day
    errno = 0;
    const std::time_t t = std::mktime(&local);
    // -1 is also one second before the epoch: only errno tells them apart.
    if (t == static_cast<std::time_t>(-1) && errno != 0) return 22;
    *sec = static_cast<std::int64_t>(t);
    return 0;
}

}  // namespace

void fill_posix_images(Host* host) {
    host->open_image = posix_open_image;
    host->pread_at = posix_pread_at;
    host->pwrite_at = posix_pwrite_at;
    host->try_lock_image = posix_try_lock_image;
    host->unlock_image = posix_unlock_image;
    host->local_time = posix_local_time;
    host->local_seconds = posix_local_seconds;
}

}  // namespace kor
