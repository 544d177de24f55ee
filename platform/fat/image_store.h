// The bytes of a disk image: a host file, or a byte vector in memory (tests,
// fuzzers). The FAT driver (fat_volume.h) reads and writes the image only
// through this interface, so every offset it uses is checked here once.
//
// Every member that can fail returns 0 or a catalogue error number: 13 a
// write to an image that is not writable, 32 a failing read or write (or an
// offset outside the image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"

namespace kor {

// What tells one state of the image from another: two equal tokens mean
// that nobody changed the image in between, provided the earlier token was
// `settled`.
struct ImageVersion {
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t changes = 0;  // a memory image's count of writes
    // False while a change could still leave the token as it is: a host's
    // file stamps advance in steps (a clock tick, or seconds on some file
    // systems), so a write within the step of the last one keeps the stamp.
    // Whatever was read under an unsettled token must be checked against
    // the image before it is trusted again. A sealed token (seal()) is
    // settled at once.
    bool settled = true;

    bool same_as(const ImageVersion& other) const {
        return size == other.size && mtime_sec == other.mtime_sec && mtime_nsec == other.mtime_nsec &&
               device == other.device && inode == other.inode && changes == other.changes;
    }
};

struct ImageStore {
    virtual ~ImageStore() = default;
    // All n bytes at offset, or 32 (a failing read, or bytes outside the image).
    virtual int read_at(std::uint64_t offset, void* buf, std::size_t n) = 0;
    // All n bytes at offset, or 13 (not writable) or 32. Never makes the
    // image larger: bytes beyond its end are 32.
    virtual int write_at(std::uint64_t offset, const void* buf, std::size_t n) = 0;
    // As write_at, but bytes beyond the end make the image larger (a
    // container format that allocates at its end). 32 where it cannot grow.
    virtual int write_growing(std::uint64_t, const void*, std::size_t) { return 32; }
    // The image's size in bytes, as of the last version() (or the opening).
    virtual std::uint64_t size() = 0;
    virtual bool writable() = 0;
    // The current token; 32 when it cannot be read.
    virtual int version(ImageVersion* out) = 0;
    // The token after an operation's own writes, taken while its exclusive
    // lock is still held: settled where the store can make sure that any
    // later write, by anyone, changes it (a host file's stamp of finer
    // than whole seconds is put back a nanosecond, below any stamp a later
    // write can get); otherwise as version().
    virtual int seal(ImageVersion* out) { return version(out); }
    // An advisory lock on the image shared with other programs: exclusive
    // for the span of an operation that writes, shared for one that only
    // reads. Waits for another program's hold at most lock_wait_ms, giving
    // up at once when a signal is noted (interrupts.h). 32 when it cannot
    // be had.
    virtual int lock(bool exclusive) = 0;
    // True when the last lock() failed because another program held the
    // image all the time it waited (not a failure of the call itself).
    virtual bool lock_timed_out() { return false; }
    virtual void unlock() = 0;
    // Forces what was written to the medium.
    virtual int sync() = 0;
    // Starts forcing it and returns at once, where a later sync() of this
    // store can then finish it (a regular image file); false where only
    // sync() will do (a device, whose medium may be changed once it is
    // let go; an image written back as a whole).
    virtual bool start_writeback() { return false; }
    // What was written forced to the medium now, or started: then *finish
    // completes it, and may be called after the volume over this store is
    // gone (it keeps the image open until it is called or dropped).
    // Returns 0 or the error of the sync.
    virtual int start_sync(std::function<int()>* finish) {
        *finish = nullptr;
        return sync();
    }
    // The image file's identity (a memory image: device 0 and a number of
    // its own).
    virtual std::uint64_t device() = 0;
    virtual std::uint64_t inode() = 0;
    // A block device: its medium can change while its path stays, so its
    // token is never settled; 1 when the host says its medium removable.
    virtual bool block_device() { return false; }
    virtual int device_removable() { return 0; }
    // When the path now names another file (replaced by a rename), opens
    // that one instead; keeps the old one when the new cannot be opened.
    virtual void reopen() = 0;
};

// How long lock() waits for another program, and how often it tries.
constexpr int lock_wait_ms = 3000;
constexpr int lock_poll_ms = 100;

// Opens the regular file at host_path through host.open_image (and reaches
// it afterwards only through host's members, copied) read-write, or read-only when the host
// refuses writing (its permissions, a read-only file system) or when no
// write permission bit is set at all — the image's write-protect tab, which
// holds for root too. Returns 0, or 2 absent, 13 not readable, 22 not a
// regular file, 32 another failure.
int open_image_file(Host& host, const std::string& host_path, std::unique_ptr<ImageStore>* out);
// The same through the POSIX host's members.
int open_image_file(const std::string& host_path, std::unique_ptr<ImageStore>* out);

// An image in memory, shared by every store made over it (two stores over
// one image act as two programs over one file). `changes` counts the writes
// made through stores; bytes edited directly are unseen until it moves.
struct MemoryImage {
    std::vector<std::uint8_t> bytes;
    std::uint64_t changes = 0;
    std::uint64_t inode = 0;  // made unique by make_memory_image
};

std::shared_ptr<MemoryImage> make_memory_image(std::vector<std::uint8_t> bytes);

// A store over `image`. Its writes demand the exclusive lock: a write
// outside one is 32, so that tests catch a driver that writes unlocked.
std::unique_ptr<ImageStore> make_memory_store(std::shared_ptr<MemoryImage> image, bool writable);

}  // namespace kor
