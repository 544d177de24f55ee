// Files, directories and drives named by DOS paths ("C:\MYAPP.!ap\X._ST",
// "c:\e.!", "A:NAME"). Every function resolves the path through the drive map
// (dos_path.h) and then calls the Host's members. Results are 0 or catalogue
// error numbers; a path on a drive that is not mapped or not ready gives 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace kor {

// A file's last-write stamp, carried from source to target unchanged.
struct WriteStamp {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
};

enum class FileMode { read, write, append, read_write };

// An open file. Text files translate line ends (CR LF on disk, LF in memory)
// and stop reading at the first Ctrl-Z. Move-only; closes itself (ignoring
// the result) if still open when destroyed, so that a program ending in the
// middle of its work leaves no descriptor behind.
struct DosFile {
    Host* host = nullptr;
    int fd = -1;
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
    bool is_open() const { return fd >= 0; }
};

int file_open(Host& host, std::string_view path, FileMode mode, bool text, DosFile* file);
// Binary: up to n bytes, fewer only at end of file. Text: translated bytes.
int file_read(DosFile& file, void* buf, std::size_t n, std::size_t* got);
// fgets: reads at most size - 1 characters, stopping after a line feed (which
// is kept). Returns 0 with *line empty at end of file.
int file_gets(DosFile& file, std::size_t size, std::string* line);
// Writes all of `bytes` (text: each LF written as CR LF). Sets file.error on failure.
int file_write(DosFile& file, std::string_view bytes);
int file_seek(DosFile& file, std::uint64_t pos);
int file_close(DosFile& file);

int file_stat(Host& host, std::string_view path, HostStat* out);
bool file_exists(Host& host, std::string_view path);  // a file or a directory
int file_delete(Host& host, std::string_view path);
// Fails with 13 and leaves both files as they were when `to` exists.
int file_rename(Host& host, std::string_view from, std::string_view to);
// Atomically puts `from` in the place of `to` (replacing it).
int file_replace(Host& host, std::string_view from, std::string_view to);
int dir_make(Host& host, std::string_view path);    // 13 when it exists
int dir_remove(Host& host, std::string_view path);  // 13 when not empty
// The names of the entries of a directory, without "." and "..", sorted in
// byte order. 0; 2 when it does not exist (or the drive is not ready); the
// host's error otherwise, with *names empty.
int dir_list(Host& host, std::string_view path, std::vector<std::string>* names);
int get_stamp(Host& host, std::string_view path, WriteStamp* out);
int set_stamp(Host& host, std::string_view path, WriteStamp stamp);

// Drives. Letters in either case.
// 0, 2823 not ready, 2824 not valid; byte counts saturated at 4,294,967,295.
int drive_space(Host& host, char letter, std::uint32_t* free_bytes, std::uint32_t* total_bytes);
// 1 removable, 0 fixed, -1 cannot tell (an unmapped letter).
int drive_removable(Host& host, char letter);
// The next volume of a diskette set is in the drive (after the last, the first).
void media_change(Host& host, char letter);

// The working directory as a DOS path ("D:\SUB", "C:\"); false when it
// cannot be read.
bool current_directory(Host& host, std::string* dos_path);
// The letter of the current drive ('C' when the working directory lies in no drive).
char current_drive(Host& host);
// Argument 0 in its DOS form where one exists (see the README).
std::string dos_argv0(Host& host, const std::string& argv0);

}  // namespace kor
