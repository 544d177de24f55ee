/*
 * Resolves a DOS path to its volume and passes locking or syncing on to that volume. A lock is a
 * host descriptor kept in a DosLock, which closes it when destroyed. lock_path passes a resolution
 * error on as it is, while the sync functions turn it into 2.
 */
#include "platform/dos/dos_locks.h"

#include <string>
#include <utility>

#include "platform/dos/dos_path.h"

namespace kor {

DosLock::DosLock(DosLock&& other) noexcept { *this = std::move(other); }

DosLock& DosLock::operator=(DosLock&& other) noexcept {
    if (this != &other) {
        unlock_path(*this);
        machine = other.machine;
        handle = other.handle;
        // Without this, both objects would close the same descriptor.
        other.handle = -1;
    }
    return *this;
}

DosLock::~DosLock() { unlock_path(*this); }

int lock_path(DosMachine& machine, std::string_view path, DosLock* lock) {
    DosTarget target;
    if (int rc = resolve_dos_path(machine, path, &target)) return rc;
    int handle = -1;
    if (int rc = target.volume->lock(target.path, &handle)) return rc;
    // The old lock goes only once the new one is held, so a failure above leaves *lock as it was.
    unlock_path(*lock);
    lock->machine = &machine;
    lock->handle = handle;
    return 0;
}

void unlock_path(DosLock& lock) {
    // Closing the descriptor releases the lock; nothing was written through it.
    if (lock.handle >= 0 && lock.machine != nullptr) lock.machine->host.close(lock.handle);
    lock.handle = -1;
}

int sync_directory_of(DosMachine& machine, std::string_view path) {
    DosTarget target;
    if (resolve_dos_path(machine, path, &target) != 0) return 2;
    return target.volume->sync_dir_of(target.path);
}

int sync_medium_of(DosMachine& machine, std::string_view path) {
    DosTarget target;
    if (resolve_dos_path(machine, path, &target) != 0) return 2;
    return target.volume->sync_medium();
}

// *finish is cleared first, so a path that cannot be resolved leaves no earlier function in it.
int start_medium_sync_of(DosMachine& machine, std::string_view path, std::function<int()>* finish) {
    *finish = nullptr;
    DosTarget target;
    if (resolve_dos_path(machine, path, &target) != 0) return 2;
    return target.volume->start_medium_sync(finish);
}

}  // namespace kor
