// Advisory locks and directory durability, on DOS paths.
//
// A run that writes somewhere another run may write at the same time (an
// application directory, the folder of C:\CONFIG.SYS) holds the advisory
// lock of that directory, so that a second run learns of the first at once
// instead of mixing its files into the first one's. The lock is advisory:
// it keeps out the programs that ask for it, nothing else. On a disk image
// it is a lock of the image file for that directory (image_mount.h), as
// strong between processes as a folder's.
#pragma once

#include <functional>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

// A held lock; released when it goes (or by unlock_path). Move-only.
struct DosLock {
    DosMachine* machine = nullptr;
    int handle = -1;

    DosLock() = default;
    DosLock(const DosLock&) = delete;
    DosLock& operator=(const DosLock&) = delete;
    DosLock(DosLock&& other) noexcept;
    DosLock& operator=(DosLock&& other) noexcept;
    ~DosLock();
    bool held() const { return handle >= 0; }
};

// Takes the lock of the directory or file at `path` without waiting.
// 0 (held in *lock), lock_busy when another process holds it, 2 when
// nothing is there, 2824 when the drive is not mapped, 2823 when its medium
// is not ready, or the error of reaching it.
int lock_path(DosMachine& machine, std::string_view path, DosLock* lock);
void unlock_path(DosLock& lock);

// lock_path's answers that mean there is nothing to lock: no entry, no
// drive, no medium. A caller that goes on leaves them to its next access
// of the path, which reports them with the names they need.
inline bool lock_target_missing(int rc) { return rc == 2 || rc == 2823 || rc == 2824; }

// Forces the entry of `path` in its directory (a rename onto it, its
// creation, its removal) to the medium: syncs the directory that holds it
// (on a disk image: the whole image file).
int sync_directory_of(DosMachine& machine, std::string_view path);

// Forces what was written to the medium holding `path`, where the medium is
// one host file (a disk image: the image file, once for all that a run
// wrote); nothing on a folder, whose files are forced one by one where that
// matters. 0, 2 when the drive is not mapped or not ready, or the error.
int sync_medium_of(DosMachine& machine, std::string_view path);

// As sync_medium_of, but where the medium is a regular image file only
// started: *finish then completes it (0 or the error), also once the drive
// has moved to its next medium, so that the writing of the next one need
// not wait for this one's disk. Elsewhere (a device, a folder, an image
// written back whole) it is forced now and *finish left empty.
int start_medium_sync_of(DosMachine& machine, std::string_view path, std::function<int()>* finish);

}  // namespace kor
