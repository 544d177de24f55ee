/*
 * Takes and releases host locks on files named by DOS paths, each handle with one owning object,
 * and syncs a file's parent directory; unresolvable paths give 2.
 */
#include "platform/dos_locks.h"

#include <string>
#include <utility>

#include "platform/dos_path.h"

namespace kor {

DosLock::DosLock(DosLock&& other) noexcept { *this = std::move(other); }

DosLock& DosLock::operator=(DosLock&& other) noexcept {
    if (this != &other) {
        unlock_path(*this);
        host = other.host;
        handle = other.handle;
        // Otherwise both destructors would unlock the same handle.
        other.handle = -1;
    }
    return *this;
}

DosLock::~DosLock() { unlock_path(*this); }

int lock_path(Host& host, std::string_view path, DosLock* lock) {
    std::string host_path;
    if (resolve_dos_path(host, path, &host_path) != 0) return 2;
    int handle = -1;
    if (int rc = host.lock(host_path, &handle)) return rc;
    // Released only once the new lock is held, so a failure above leaves *lock as it was.
    unlock_path(*lock);
    lock->host = &host;
    lock->handle = handle;
    return 0;
}

void unlock_path(DosLock& lock) {
    if (lock.handle >= 0 && lock.host != nullptr) lock.host->unlock(lock.handle);
    // Makes a second unlock do nothing.
    lock.handle = -1;
}

int sync_directory_of(Host& host, std::string_view path) {
    std::string host_path;
    if (resolve_dos_path(host, path, &host_path) != 0) return 2;
    const std::size_t slash = host_path.rfind('/');
    // "/d/X" gives "/d"; "/X" gives "/", not an empty name.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
    return host.sync_dir(dir);
}

}  // namespace kor
