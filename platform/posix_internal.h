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

}  // namespace kor
