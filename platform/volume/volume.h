// One medium in a drive, whatever holds it: a host folder (folder_volume.h)
// or a FAT disk image (fat_volume.h). The DOS-path layer resolves the drive
// letter, the root or current directory, "." and ".." and trailing dots, and
// hands the volume what is left: the components below its root, in the case
// the program wrote them. Finding the entry a component names (exactly, or
// equal without case) is the volume's own business, because the two kinds
// differ there.
//
// Every member returns 0 or a catalogue error number: 2 an entry (or a
// directory on the way) that is absent or that the programs cannot use,
// 13 refused (exists, not empty, read-only, an unusable entry in the way),
// 22 a name the medium cannot hold, 28 full, 32 a failing medium.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"

namespace kor {

using VolumePath = std::vector<std::string>;

enum class OpenHow {
    read,        // an existing file, read only
    write,       // created, or an existing file emptied; write only
    write_new,   // made afresh: a regular file there is removed first,
                 // anything else there (a directory, a link) is 13
    append,      // created if absent; every write goes to the end
    read_write,  // an existing file, read and write
};

struct VolumeFile {
    virtual ~VolumeFile() = default;
    // Up to n bytes; fewer only at the end of the file (0 there).
    virtual int read(void* buf, std::size_t n, std::size_t* got) = 0;
    // All n bytes or an error; *put says how many reached the file.
    virtual int write(const void* buf, std::size_t n, std::size_t* put) = 0;
    virtual int seek(std::uint64_t pos) = 0;
    virtual int info(HostStat* out) = 0;
    // The last-write stamp; it stays as set if nothing is written after.
    virtual int set_stamp(std::int64_t sec, std::int64_t nsec) = 0;
    // The stamp that the writes which follow leave instead of the time of
    // writing, where a medium stores it with each write (an image's entry
    // is written with every write anyway): a copy that announces its
    // source's stamp first then costs no write of the entry for set_stamp.
    // Media that stamp apart from the writes ignore it.
    virtual void stamp_writes_with(std::int64_t sec, std::int64_t nsec) {
        (void)sec;
        (void)nsec;
    }
    virtual int sync() = 0;
    // Takes the permission bits and, where the medium and the host allow,
    // the owner and group of `like` (a backup standing for its original).
    // A medium that keeps neither leaves the file as it is.
    virtual int take_owner_and_mode(const HostStat& like) {
        (void)like;
        return 0;
    }
    // Ends the file at `size`, dropping every byte written past it, those
    // still held back included (an append undone). REQUIRES: `size` is no
    // more than the file held before the writes that are undone.
    virtual int cut_back(std::uint64_t size) {
        (void)size;
        return 22;
    }
    // Ends the use of the file; reports a failure of writing it out.
    virtual int close() = 0;
    // Moves up to n bytes of `source`, from where it stands, to this file
    // without passing them through the program: *moved < n only at the
    // source's end. *unsupported, with nothing moved, where the two files
    // cannot do that (then the caller reads and writes).
    virtual int copy_from(VolumeFile& source, std::size_t n, std::size_t* moved, bool* unsupported) {
        (void)source;
        (void)n;
        *moved = 0;
        *unsupported = true;
        return 0;
    }
};

struct Volume {
    virtual ~Volume() = default;
    virtual int stat(const VolumePath& path, HostStat* out) = 0;
    // The names of a directory's entries (without "." and ".."), as stored.
    virtual int list(const VolumePath& dir, std::vector<std::string>* names) = 0;
    // `permissions`: the bits a new file gets (less the umask on a host).
    virtual int open(const VolumePath& path, OpenHow how, std::uint32_t permissions,
                     std::unique_ptr<VolumeFile>* out) = 0;
    virtual int remove(const VolumePath& path) = 0;
    virtual int make_dir(const VolumePath& path) = 0;    // 13 when it exists
    virtual int remove_dir(const VolumePath& path) = 0;  // 13 when not empty
    // Never onto an existing name: 13, both left as they were.
    virtual int rename(const VolumePath& from, const VolumePath& to) = 0;
    // `from` takes the place of `to` at once (no moment without either),
    // keeping to's permission bits and, where allowed, its owner.
    virtual int replace(const VolumePath& from, const VolumePath& to) = 0;
    virtual int set_stamp(const VolumePath& path, std::int64_t sec, std::int64_t nsec) = 0;
    // Exact figures, not saturated.
    virtual int space(std::uint64_t* free_bytes, std::uint64_t* total_bytes) = 0;
    // The unit every file and directory takes its room in, where the medium
    // keeps to one exactly (a FAT image: its cluster); 0 where it does not
    // (a host folder, whose file system may keep small files in no block or
    // share them).
    virtual int cluster_size(std::uint32_t* bytes) {
        *bytes = 0;
        return 0;
    }
    // 1 removable, 0 fixed or cannot tell.
    virtual int removable() = 0;
    // Drops whatever is kept of the medium (a new one may be in the drive).
    virtual void forget() = 0;
    // The advisory lock of a directory or file, taken without waiting: 0
    // with *fd a host descriptor that holds it (the caller closes it with
    // Host::close to release it; -1 where the medium has no such locks), or
    // lock_busy when another program holds it.
    virtual int lock(const VolumePath& path, int* fd) {
        (void)path;
        *fd = -1;
        return 0;
    }
    // Forces the directory holding `path` to the medium, so that a name
    // made, renamed or removed there survives a power cut.
    virtual int sync_dir_of(const VolumePath& path) {
        (void)path;
        return 0;
    }
    // Forces everything written to the medium, where the volume keeps it
    // in one host file (an image); a folder leaves that to each file's own
    // sync and to sync_dir_of.
    virtual int sync_medium() { return 0; }
    // As sync_medium, where the medium allows it started only: *finish then
    // completes it (0 or the error), and may be called after a media
    // change has dropped this volume. Elsewhere it is forced now and
    // *finish left empty.
    virtual int start_medium_sync(std::function<int()>* finish) {
        *finish = nullptr;
        return sync_medium();
    }
    // Another program has run and may have changed the medium: what was
    // kept must be checked again before it is trusted.
    virtual void others_may_have_written() { forget(); }
    // Between begin and end runs one operation of the programs (a copy, a
    // listed file): what a lookup learnt may be handed to the calls that
    // follow instead of asking the medium again. Outside, every call asks.
    virtual void begin_operation() {}
    virtual void end_operation() {}
};

}  // namespace kor
