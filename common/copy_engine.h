// The file copy engine: copy, append, copy into a directory, write stamps.
// Paths are DOS paths, target first. Results are 0 or message ids / error
// numbers of the catalogues; nothing prints.
#pragma once

#include "platform/dos/dos_machine.h"

#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace kor {

// How one copy is made, and what it met on the way.
struct CopyRun {
    // In: the target's data is forced to the medium before it is closed
    // (for a file that a rename will then put in the place of another).
    bool sync = false;
    // In: the source's status as this FileOperation has just learnt it (a
    // caller that looked the source up before copying it): its stamp and
    // identity then serve the copy, which does not ask for them again.
    const HostStat* source_status = nullptr;
    // In: the source as this FileOperation has just resolved it (the path
    // given as the source, looked up through it): the copy opens it there.
    PathOnce* source_path = nullptr;
    // Out: the error number of the host call that made the copy fail, as
    // the run-time library kept it for the caller (13 for a directory in the
    // way of the target, 28 for a full medium); 0 when no host call failed
    // (the same name refused, a stream buffer that could not be had).
    int host_error = 0;
};

// The current error number after a copy that returned `result`: the one
// the failed host call left, else the result itself.
inline int current_error(int result, const CopyRun& run) { return run.host_error != 0 ? run.host_error : result; }

// Copies stop between blocks when SIGINT, SIGTERM or SIGHUP comes: the
// target is cleaned up as after a failed write (copy_file deletes it), then
// the program ends by that signal (ProgramEnd with its `signal` set).

// 0; 2621 same path (ignoring case, or two spellings that resolve to one
// file); 2 etc. when the source's stamp cannot be read; 2622 source not
// opened; 2623 target not opened; 32 read or write error, also while the
// last buffered bytes are written out (the partial target is deleted).
// The target gets the source's stamp.
int copy_file(DosMachine& machine, std::string_view target, std::string_view source, CopyRun* run = nullptr);
// copy_file onto a file made afresh (a temporary or staging copy): a
// regular file left at the target's name is removed first, and anything
// else there (a link, a directory) is 2623, never written through.
int copy_to_new_file(DosMachine& machine, std::string_view target, std::string_view source, CopyRun* run = nullptr);
// Appends source to an existing target, which keeps its own stamp.
// 0; 2621 as for copy_file; 2 etc. when the target's stamp cannot be read;
// 2622; 2623; 32. Whatever fails after the target is opened (a read, a
// write, its stamp, a signal), the target is cut back to the size and stamp
// it had before this append: what earlier appends added stays.
int append_file(DosMachine& machine, std::string_view target, std::string_view source, CopyRun* run = nullptr);
// copy_file into `directory` under the source's own name (8.3 cut); 22 when
// that target path would be longer than 127 characters.
int copy_into_dir(DosMachine& machine, std::string_view directory, std::string_view source);
int get_write_stamp(DosMachine& machine, std::string_view path, WriteStamp* stamp);

int set_write_stamp(DosMachine& machine, std::string_view path, WriteStamp stamp);

// directory + "\" + the name (at most 8) and extension (at most 4 with its
// dot) of the final component of `source`.
std::string path_in_dir(std::string_view directory, std::string_view source);
// The same written into `out`, for a caller that names a target for every
// file copied: its length, the path written only when it fits.
std::size_t path_in_dir(std::string_view directory, std::string_view source, std::span<char> out);

}  // namespace kor
