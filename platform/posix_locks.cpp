// The POSIX directory sync and advisory locks of the host record.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/host.h"
#include "platform/posix_internal.h"

namespace kor {

namespace {

int open_for_lock(const std::string& path, int extra_flags, int* fd) {
    do {
        *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
    } while (*fd < 0 && errno == EINTR);
    return *fd < 0 ? translate_errno(errno) : 0;
}

int posix_sync_dir(const std::string& dir) {
    int fd = -1;
    if (int rc = open_for_lock(dir, O_DIRECTORY, &fd)) return rc;
    int rc = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // A file system that cannot sync a directory has nothing more to
        // offer: its renames are as durable as it makes them.
        if (errno != EINVAL && errno != EROFS) rc = translate_errno(errno);
        break;
    }
    ::close(fd);
    return rc;
}

int posix_lock(const std::string& path, int* handle) {
    int fd = -1;
    if (int rc = open_for_lock(path, 0, &fd)) return rc;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int rc = errno == EWOULDBLOCK ? lock_busy : translate_errno(errno);
        ::close(fd);
        return rc;
    }
    *handle = fd;
    return 0;
}

// Closing the descriptor releases the lock.
void posix_unlock(int handle) {
    if (handle >= 0) ::close(handle);
}

}  // namespace

void fill_posix_locks(Host* host) {
    host->sync_dir = posix_sync_dir;
    host->lock = posix_lock;
    host->unlock = posix_unlock;
}

}  // namespace kor
