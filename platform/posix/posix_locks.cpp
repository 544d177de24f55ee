// The POSIX advisory locks of the host record.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <limits>

#include "platform/core/errors.h"
#include "platform/core/host.h"
#include "platform/posix/posix_internal.h"

namespace kor {

namespace {

int posix_lock_fd(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? lock_busy : translate_errno(errno);
    }
    return 0;
}

// An open file description lock: unlike a process's record lock it is not
// lost when some other descriptor of the file closes, and two descriptors
// of one process exclude each other, so a process cannot slip past itself.
int posix_lock_region(int fd, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 22;
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = 1;
    region.l_pid = 0;
    while (::fcntl(fd, F_OFD_SETLK, &region) != 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? lock_busy : translate_errno(errno);
    }
    return 0;
}

}  // namespace

void fill_posix_locks(Host* host) {
    host->lock_fd = posix_lock_fd;
    host->lock_region = posix_lock_region;
}

}  // namespace kor
