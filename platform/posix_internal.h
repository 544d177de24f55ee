// Pieces of the POSIX host, each filling its own members of the record.
#pragma once

#include "platform/host.h"

namespace kor {

// out, err, read_line, read_key, bell (terminal or pipe rules).
void fill_posix_console(Host* host);
// spawn, self_path, removable_media.
void fill_posix_process(Host* host);
// sync_dir, lock, unlock.
void fill_posix_locks(Host* host);
// open_image, pread_at, pwrite_at, try_lock_image, unlock_image,
// local_time, local_seconds.
void fill_posix_images(Host* host);

// A record holding only the POSIX members (fill_posix_ops), made once: for
// the image stores and volumes opened without a Host of their own (the
// tests' and tools' conveniences).
const Host& posix_host();

}  // namespace kor
