// The seam between the programs and the machine they run on.
//
// `Host` is a plain record of procedures: the real one (make_real_host) calls
// POSIX, a test fills it with a fake (tests/support/fake_host.h) or wraps single
// members to inject faults (a full medium, a failing write, little memory).
// Nothing outside platform/ calls the operating system; everything above it
// reaches files through the DOS-path functions of dos_files.h, which resolve
// through the drive map and then call these members.
//
// Every member that can fail returns 0 or one of the catalogue's error numbers
// (2, 13, 17, 22, 28, 32, ...; see translate_errno in errors.h). No host errno
// value ever leaves platform/.
//
// It holds no state of a run: the drive map, the machine mode and the mounted
// volumes are the DOS layer's DosMachine (platform/dos/dos_machine.h). The
// console flags below stay: they describe this process's own descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/drive_map.h"

namespace kor {

struct DosMachine;  // platform/dos/dos_machine.h: the run's state, built around a Host

enum class HostKind { file, directory, link, other };

// A file's status as the host reports it. The write stamp is the host's
// modification time at full precision; callers compare whole seconds.

struct HostStat {
    HostKind kind = HostKind::file;  // as found, links not followed
    bool is_dir = false;
    std::uint64_t size = 0;  // 0 for a directory; a block device's capacity
    bool is_block_device = false;  // kind is `other`
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    // Status-change time: moves with every write and every stamp set, so a
    // same-size edit that puts the modification time back still shows. An
    // entry of an image has none of its own and carries its mtime here.
    std::int64_t ctime_sec = 0;
    std::int64_t ctime_nsec = 0;
    // Identity: two entries with the same device and inode are one file,
    // whatever the paths that reached them.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t permissions = 0;  // the permission bits (07777)
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // Names the file has on its file system; a file with more than one is
    // made afresh before it is overwritten, so that no other name changes.
    std::uint64_t links = 1;
};

// Flags for Host::open_at. Exactly one access mode.
enum HostOpen : int {
    host_read = 1,        // existing file, read only
    host_write = 2,       // create or truncate, write only
    host_append = 3,      // created if absent, writes go to the end
    host_read_write = 4,  // existing file, read and write
    host_access_mask = 7,
    host_create_excl = 8,  // with host_write: fail with 17 if it exists
    // with host_read: the caller has just seen a regular file at this name
    // and reads no further than the size it saw.
    host_checked = 16,
};

// Host::lock_fd's answer when another process holds the lock (the number of
// "resource deadlock would occur": no other call of the lock gives it).
constexpr int lock_busy = 36;

// A moment in local time, as a calendar shows it: month 1-12, day 1-31.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;  // 60 in a leap second
};

// A diskette as an archival image file holds it (ImageDisk, TeleDisk and
// the other formats LibDsk reads): the format's driver name, the file's
// comment, the geometry, and every sector in logical order (cylinder, then
// head). The fields beyond the four sizes are the file's own, kept so that a
// write-back makes a file alike.
struct DisketteGeometry {
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectors = 0;  // per track
    std::uint32_t sector_size = 0;
    std::int32_t sidedness = 0;
    std::uint32_t first_sector = 0;
    std::int32_t data_rate = 0;
    std::uint32_t rw_gap = 0;
    std::uint32_t format_gap = 0;
    std::int32_t recording_mode = 0;
    std::int32_t no_multitrack = 0;
    std::int32_t no_skip = 0;
};
struct ArchivalDiskette {
    std::string driver;
    std::string comment;
    DisketteGeometry geometry;
    std::vector<std::uint8_t> bytes;
};

// Key codes returned by Host::read_key besides 0..255.
constexpr int key_none = -1;  // nothing waiting (non-blocking read only)
constexpr int key_end = -2;   // end of input: a cancel, as Escape
constexpr int key_escape = 27;  // a lone Escape: the user's cancel

struct Host {
    // --- file system, on descriptors -------------------------------------
    // Directories are reached one component at a time from a volume's root,
    // never through a symbolic link, so that no path can be bent out of its
    // volume between a check and its use. `dir` is a descriptor from
    // open_root or open_dir_at; `name` is one component. No member follows
    // a link in its last component.
    std::function<int(const std::string& path, int* dir)> open_root;
    // The status of a volume's own path (links followed: the drive map's
    // paths are the user's), and its fully resolved form.
    std::function<int(const std::string& path, HostStat* out)> stat_path;
    std::function<int(const std::string& path, std::string* real)> real_path;
    std::function<int(int dir, const std::string& name, int* sub)> open_dir_at;
    std::function<int(int dir, const std::string& name, HostStat* out)> stat_at;
    std::function<int(int dir, const std::string& name, std::string* target)> read_link_at;
    // Names of the entries of a directory, without "." and "..".
    std::function<int(int dir, std::vector<std::string>* names)> list_dir;
    // `flags` as HostOpen; `permissions` for a file it creates (less the
    // umask). Only regular files are opened: anything else is 13 (2 when
    // opening to read), and a read never blocks on what is not a file.
    std::function<int(int dir, const std::string& name, int flags, std::uint32_t permissions, int* fd)>
        open_at;
    // Reads up to n bytes; *got < n only at end of file (0 at end).
    std::function<int(int fd, void* buf, std::size_t n, std::size_t* got)> read;
    // Writes all n bytes or fails; *put says how many reached the file.
    std::function<int(int fd, const void* buf, std::size_t n, std::size_t* put)> write;
    std::function<int(int fd, std::uint64_t pos)> seek;
    // Moves up to n bytes from `in` to `out` inside the kernel; *moved < n
    // only at the end of `in`. *unsupported (nothing moved) where the two
    // files cannot be copied that way.
    std::function<int(int in, int out, std::size_t n, std::size_t* moved, bool* unsupported)> copy_range;
    std::function<int(int fd)> close;
    // Status of an open file, and forcing its data to the medium.
    std::function<int(int fd, HostStat* out)> fstat;
    std::function<int(int fd)> sync;
    // Starts writing an open file's changed data to the medium and returns
    // without waiting (a later sync then has less to wait for). A hint:
    // null, or a failure, changes nothing that sync does.
    std::function<int(int fd)> start_writeback;
    std::function<int(int fd, std::int64_t sec, std::int64_t nsec)> set_mtime;
    // Cuts an open file back to `size` bytes (never longer).
    std::function<int(int fd, std::uint64_t size)> truncate;
    std::function<int(int dir, const std::string& name, std::int64_t sec, std::int64_t nsec)> set_mtime_at;
    // Permission bits and, where the host allows, owner and group of an
    // open file: a replacement takes the ones of the file it replaces.
    std::function<int(int fd, const HostStat& like)> set_owner_and_mode;
    std::function<int(int dir, const std::string& name)> unlink_at;
    std::function<int(int dir, const std::string& name)> mkdir_at;
    std::function<int(int dir, const std::string& name)> rmdir_at;
    // replace=false: fails with 13 and changes nothing when `to` exists.
    // replace=true: atomically puts `from` in the place of `to`.
    std::function<int(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace)>
        rename_at;
    // Takes the advisory lock of an open descriptor without waiting: 0, or
    // lock_busy when another process holds it. Closing the descriptor
    // releases it; a program started meanwhile does not inherit it.
    std::function<int(int fd)> lock_fd;
    // Takes an exclusive lock of the one byte at `offset` of a file open for
    // writing, without waiting: 0, or lock_busy when another open of the file
    // holds it (another process, or another descriptor of this one). It is
    // held by the open file, not the process, and meets neither lock_fd's
    // lock nor the file's bytes (the offset may lie beyond the end); closing
    // the descriptor releases it.
    std::function<int(int fd, std::uint64_t offset)> lock_region;
    // --- disk images, on descriptors ------------------------------------------
    // Opens the regular file at a volume's path (links followed: the drive
    // map's paths are the user's) for reading and writing, or for reading
    // only, *writable false, when the host refuses writing (permissions, a
    // read-only file system) or when no write permission bit is set at all
    // (the image's write-protect tab, which holds for root too). Never blocks
    // on what is not a file. 0, or 2 absent, 13 not readable, 22 not a
    // regular file; a block device is opened exclusively first, lock_busy
    // when someone holds it so (the host, when it has it mounted).
    std::function<int(const std::string& path, int* fd, bool* writable)> open_image;
    // Up to n bytes at pos, the descriptor's offset untouched; *got < n only
    // at the end of the file.
    std::function<int(int fd, std::uint64_t pos, void* buf, std::size_t n, std::size_t* got)> pread_at;
    // All n bytes at pos, or an error; *put says how many reached the file.
    std::function<int(int fd, std::uint64_t pos, const void* buf, std::size_t n, std::size_t* put)> pwrite_at;
    // Tries the advisory lock other programs take on an image file, shared
    // or exclusive, without waiting: 0, lock_busy while another holder's lock
    // conflicts, or an error. Taking it again changes the kind held.
    std::function<int(int fd, bool exclusive)> try_lock_image;
    std::function<int(int fd)> unlock_image;
    // An archival diskette image read whole by LibDsk, which opens the file
    // by path itself: 0, or 2823 when LibDsk takes the file for no archival
    // format (raw sector files are not), finds no geometry, cannot read a
    // sector or would hold more than `limit` bytes; 2823 too in a build
    // without LibDsk. A name ending in ".CFI"
    // (any case) is taken for CFI, which has no signature. LibDsk's drivers
    // are not hardened against damaged files: call this through run_apart.
    std::function<int(const std::string& path, std::uint64_t limit, ArchivalDiskette* out)> read_diskette;
    // Makes the file at `path` afresh in the diskette's format (its
    // driver) holding its comment and bytes: 0, or 32.
    std::function<int(const std::string& path, const ArchivalDiskette& disk)> write_diskette;
    // Free and total bytes of the file system holding `path` (not saturated).
    std::function<int(const std::string& path, std::uint64_t* free_bytes, std::uint64_t* total_bytes)>
        fs_space;
    // 1 removable, 0 fixed or cannot tell, of the block device under `path`
    // (or at it, when `path` names a block device).
    std::function<int(const std::string& path)> removable_media;
    // The working directory; false when it cannot be read.
    std::function<bool(std::string* cwd)> getcwd;
    std::function<std::optional<std::string>(const std::string& name)> getenv;

    // --- time and memory ---------------------------------------------------
    std::function<std::int64_t()> now_seconds;
    // Milliseconds of a clock that never steps back (not the calendar's),
    // for measuring a wait, and a pause of that many milliseconds, which a
    // signal may cut short.
    std::function<std::int64_t()> steady_ms;
    std::function<void(std::int64_t ms)> sleep_ms;
    // Seconds since the epoch to the host's local time (its time zone, TZ
    // honoured) and back; a local time that occurs twice or not at all
    // takes whatever the zone's rule gives on that day. 22 outside the
    // host's range of time.
    std::function<int(std::int64_t sec, LocalTime* out)> local_time;
    std::function<int(const LocalTime& local, std::int64_t* sec)> local_seconds;
    // What the allocator could give, at most 65535 (the 16-bit figure).
    std::function<std::uint32_t()> available_memory;

    // --- console -----------------------------------------------------------
    // Standard output and standard error; each call's bytes are written out
    // before it returns.
    std::function<void(const std::string& bytes)> out;
    std::function<void(const std::string& bytes)> err;
    // Standard output is a terminal: text that comes from data is then shown
    // with its control bytes as '?' (common/messages.h, shown_data), so that
    // no file name can steer the screen. Pipes and files get every byte.
    bool out_is_terminal = false;
    // Standard error is a terminal: the same filter for what it shows from
    // data or the environment (a refused setting's value, a path).
    bool err_is_terminal = false;
    // One edited line of at most capacity - 1 characters (echoed on a
    // terminal). Returns false at end of input. Escape as the first key of an
    // empty line yields the one-character line "\x1b".
    std::function<bool(int capacity, std::string* line)> read_line;
    // One key without echo. wait=false: key_none when nothing is waiting
    // (always so on a pipe). wait=true: blocks; key_end at end of input.
    // Cursor and function keys arrive as one key of code 0.
    std::function<int(bool wait)> read_key;
    // BEL to the controlling terminal, nothing when there is none.
    std::function<void()> bell;

    // --- processes -----------------------------------------------------------
    // Starts `program` (a host path) with `args` (argv[1..]) directly, no shell,
    // and waits. Its environment is this program's, with each "NAME=VALUE"
    // of `env` in place of the variable of that name. Returns its exit
    // status, or -1 when it could not be started.
    std::function<int(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env)>
        spawn;
    // Runs `work` in a child process, so that its crash, or a hang beyond
    // `seconds` (the child is then ended), ends no program, and hands back
    // in *out the bytes it returned. 0 when the child finished and sent them
    // whole; 32 when no child could be made, it died, or it sent less, or
    // more than `limit` bytes. The child's standard error goes nowhere (what
    // the work complains of is not the program's) and it leaves without
    // running this process's clean-up a second time.
    std::function<int(const std::function<std::string()>& work, unsigned seconds, std::size_t limit,
                      std::string* out)>
        run_apart;
    // Host path of the running program's own executable, empty if unknown.
    std::function<std::string()> self_path;
};

// Fills machine->host with the POSIX implementation and reads KOR_DRIVES and
// KOR_MACHINE_MODE into the machine's drive map and mode. Returns 0, or 2 with
// `error` set to the one line to show on standard error (naming the
// variable, the bad entry and the expected form). The procedures are filled either way, so that the caller can show
// that line, or answer --help, on a refused setting.
int make_real_host(DosMachine* machine, std::string* error);

// Sets only the file-system, time, memory, process and getenv members to the
// POSIX implementation (the console members stay as they are). Fakes start
// from this and put temp directories in the drive map.
void fill_posix_ops(Host* host);

// Reads the two settings from machine->host.getenv into machine->drives and
// machine->mode (used by make_real_host and by fakes that want the
// variables' rules). Returns 0 or 2 with `error` set.
int read_host_settings(DosMachine* machine, std::string* error);

}  // namespace kor
