// The POSIX advisory lock of the host record.
#include <sys/file.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/host.h"
#include "platform/posix_internal.h"

namespace kor {

namespace {

int posix_lock_fd(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? lock_busy : translate_errno(errno);
    }
    return 0;
}

}  // namespace

void fill_posix_locks(Host* host) { host->lock_fd = posix_lock_fd; }

}  // namespace kor
