// Pieces of the POSIX host, each filling its own members of the record.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/core/host.h"

namespace kor {

// out, err, read_line, read_key, bell (terminal or pipe rules).
void fill_posix_console(Host* host);
// spawn, run_apart, self_path, removable_media.
void fill_posix_process(Host* host);
// sync_dir, lock, unlock.
void fill_posix_locks(Host* host);
// open_image, pread_at, pwrite_at, try_lock_image, unlock_image,
// local_time, local_seconds.
void fill_posix_images(Host* host);
// read_diskette, write_diskette (LibDsk).
void fill_posix_diskettes(Host* host);

// A record holding only the POSIX members (fill_posix_ops), made once: for
// the image stores and volumes opened without a Host of their own (the
// tests' and tools' conveniences).
const Host& posix_host();

// The open_at member, with the status call it makes after the open given
// (fstat; another only to try a failing one). Its contract is open_at's.
using StatusCall = std::function<int(int fd, struct stat* st)>;
int posix_open_at_with(int dir, const std::string& name, int flags, std::uint32_t permissions, int* fd,
                       const StatusCall& status);

// All n bytes to fd, retried over short counts and signals; false at the
// first error or a write that takes nothing.
bool write_fully(int fd, const void* data, std::size_t n);

// Takes `signal`'s default action at once, as if the program had never
// handled it (async-signal-safe): returns only where that action is not
// to end the program (a stop that is continued).
void take_default_action(int signal);

}  // namespace kor
