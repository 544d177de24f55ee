// Files, directories and drives named by DOS paths ("C:\MYAPP.!ap\X._ST",
// "c:\e.!", "A:NAME"). Every function resolves the path through the drive map
// (dos_path.h) to the volume in the drive, a folder or a disk image, whose
// rules for links and unusable entries apply (folder_volume.h). Results are
// 0 or catalogue error numbers; a path on a drive that is not mapped or not
// ready gives 2. "Absent" is 2 alone: any other failure to look a name up
// is reported as itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/dos_path.h"
#include "platform/volume/volume.h"

namespace kor {

// A file's last-write stamp, carried from source to target unchanged.
struct WriteStamp {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
};

// write_new: a file that must not exist yet (a temporary file, a
// replacement made beside the file it replaces) is made afresh; a regular
// file left at its name is removed first, anything else there is 13, so
// that nothing planted at the name is written through.
enum class FileMode { read, write, write_new, append, read_write };

// The permission bits of a new file (less the umask): a copy passes its
// source's, so that a private file stays private.
constexpr std::uint32_t new_file_permissions = 0666;

// An open file. Text files translate line ends (CR LF on disk, LF in memory)
// and stop reading at the first Ctrl-Z. Move-only; closes itself (ignoring
// the result) if still open when destroyed, so that a program ending in the
// middle of its work leaves no descriptor behind.
struct DosFile {
    std::unique_ptr<VolumeFile> handle;
    bool text = false;
    bool at_end = false;      // end of file or Ctrl-Z seen (text)
    bool error = false;       // a read or write failed (stream error indicator)
    std::string read_buffer;  // text reading: bytes read ahead
    std::size_t read_pos = 0;

    DosFile() = default;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    ~DosFile();
    bool is_open() const { return handle != nullptr; }
};

// One operation on files (a copy, a listed file's checks and copy): while
// one is open, a path is looked up once and what was learnt (where it is,
// its status) serves the calls that follow — the existence check, the
// same-file test, the stamp, the open — until this program changes
// something or starts another program. Nest freely.
struct FileOperation {
    DosMachine& machine;
    explicit FileOperation(DosMachine& h);
    ~FileOperation();
    FileOperation(const FileOperation&) = delete;
    FileOperation& operator=(const FileOperation&) = delete;
};

// The program is about to wait for the user: inside a FileOperation, every
// volume lets go of what it holds for it (an image's lock), as at its end,
// so that no other program waits on a prompt; the operation goes on.
void file_operation_waits(DosMachine& machine);

int file_open(DosMachine& machine, std::string_view path, FileMode mode, bool text, DosFile* file,
              std::uint32_t permissions = new_file_permissions);
// Binary: up to n bytes, fewer only at end of file. Text: translated bytes.
int file_read(DosFile& file, void* buf, std::size_t n, std::size_t* got);
// fgets: reads at most size - 1 characters, stopping after a line feed (which
// is kept). Returns 0 with *line empty at end of file.
int file_gets(DosFile& file, std::size_t size, std::string* line);
// Writes all of `bytes` (text: each LF written as CR LF). Sets file.error on failure.
int file_write(DosFile& file, std::string_view bytes);
int file_seek(DosFile& file, std::uint64_t pos);
int file_close(DosFile& file);
// Moves up to n bytes from `in` to `out` without passing them through the
// program (two files of host folders, in the kernel): *moved < n only at
// the end of `in`. *unsupported, nothing moved, where that cannot be done.
int file_copy_range(DosFile& in, DosFile& out, std::size_t n, std::size_t* moved, bool* unsupported);
// Forces what was written to the medium (before a rename makes it count).
int file_sync(DosFile& file);
// Ends the file at `size`, no more than it held before the writes now
// undone: a failed append takes back what it added (VolumeFile::cut_back).
int file_cut_back(DosFile& file, std::uint64_t size);
// The status of the open file itself.
int file_info(DosFile& file, HostStat* out);
// The open file takes the permission bits and, where the host allows, the
// owner and group of `like`.
int file_take_owner_and_mode(DosFile& file, const HostStat& like);

int file_stat(DosMachine& machine, std::string_view path, HostStat* out);
bool file_exists(DosMachine& machine, std::string_view path);  // a file or a directory
// True when both paths reach one existing file (device and inode), whatever
// their spelling, links or drive letters.
bool same_file(DosMachine& machine, std::string_view a, std::string_view b);
int file_delete(DosMachine& machine, std::string_view path);
// Fails with 13 and leaves both files as they were when `to` exists.
int file_rename(DosMachine& machine, std::string_view from, std::string_view to);
// Atomically puts `from` in the place of `to` (replacing it); `from` takes
// the permission bits and, where the host allows, the owner of `to`.
int file_replace(DosMachine& machine, std::string_view from, std::string_view to);
int dir_make(DosMachine& machine, std::string_view path);    // 13 when it exists
int dir_remove(DosMachine& machine, std::string_view path);  // 13 when not empty
// The names of the entries of a directory, without "." and "..", sorted in
// byte order. 0; 2 when it does not exist (or the drive is not ready); the
// host's error otherwise, with *names empty.
int dir_list(DosMachine& machine, std::string_view path, std::vector<std::string>* names);
int get_stamp(DosMachine& machine, std::string_view path, WriteStamp* out);
int set_stamp(DosMachine& machine, std::string_view path, WriteStamp stamp);

// A path that one step (a copy) asks about several times — the same-file
// test, the stamp, the open — resolved at its first use and kept for the
// others, which then reach its volume at the same moments as before without
// resolving it again. A failed resolution is tried again at the next use.
// For one step only: a media change or another working directory between
// two uses is not seen.
struct PathOnce {
    PathOnce(DosMachine& m, std::string_view p) : machine(m), path(p) {}
    DosMachine& machine;
    std::string_view path;
    bool resolved = false;
    DosTarget target;
};
int file_stat(PathOnce& path, HostStat* out);
int file_open(PathOnce& path, FileMode mode, bool text, DosFile* file,
              std::uint32_t permissions = new_file_permissions);
bool same_file(PathOnce& a, PathOnce& b);
int get_stamp(PathOnce& path, WriteStamp* out);
// The stamp of an open file, set on the file itself (after its last write).
int set_file_stamp(DosFile& file, WriteStamp stamp);
// The stamp the writes that follow leave, where the medium stamps with each
// write (VolumeFile::stamp_writes_with); set_file_stamp after them still
// makes it so on every medium, and then costs nothing more on those.
void file_stamp_writes(DosFile& file, WriteStamp stamp);

// Drives. Letters in either case.
// 0, 2823 not ready, 2824 not valid; byte counts saturated at 4,294,967,295.
int drive_space(DosMachine& machine, char letter, std::uint32_t* free_bytes, std::uint32_t* total_bytes);
// The cluster of the volume in the drive (Volume::cluster_size): 0 with
// *bytes 0 when the medium counts in no fixed unit (a host folder); 2823
// not ready, 2824 not valid.
int drive_cluster(DosMachine& machine, char letter, std::uint32_t* bytes);
// 1 removable, 0 fixed, -1 cannot tell (an unmapped letter).
int drive_removable(DosMachine& machine, char letter);
// Lets go of every mounted volume not held by an open file, closing the
// image files and devices under them: called before a diskette request
// waits, so that the medium can be changed behind an unchanged path.
void release_media(DosMachine& machine);
// The next volume of a diskette set is in the drive (after the last, the first).
void media_change(DosMachine& machine, char letter);

// The working directory as a DOS path ("D:\SUB", "C:\"); false when it
// cannot be read.
bool current_directory(DosMachine& machine, std::string* dos_path);
// The letter of the current drive ('C' when the working directory lies in no drive).
char current_drive(DosMachine& machine);
// Argument 0 in its DOS form where one exists (see the README).
std::string dos_argv0(DosMachine& machine, const std::string& argv0);

}  // namespace kor
