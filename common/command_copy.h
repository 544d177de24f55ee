// Copy through the command processor, and the same-file test.
#pragma once

#include "platform/dos/dos_machine.h"

#include <cstdint>
#include <string_view>

#include "common/messages.h"
#include "common/copy_engine.h"

namespace kor {

// The output check flag, decided at the first command-processor copy of a run.
struct CommandCopyState {
    bool decided = false;
    bool check_output = false;
};

// copy_by_size into `directory` under the source's name (as path_in_dir);
// 22 when that target path would be longer than 127 characters.
// `run`: copy_file's, for a copy made by copy_file (what the caller already
// knows of the source, CopyRun::source_status and source_path).
int copy_to_dir_sized(const Console& console, CommandCopyState& state, std::string_view directory,
                      std::string_view source, std::uint32_t size, CopyRun* run = nullptr);
// copy_file below 16000 bytes or in OS/2 protected mode, else copy_via_command.
int copy_by_size(const Console& console, CommandCopyState& state, std::string_view target,
                 std::string_view source, std::uint32_t size, CopyRun* run = nullptr);
// 0, or 2817 (nothing could be run, no check file, no file copied, a
// command line over 127 characters, or a name holding '>', which the command
// processor would take for a redirection). Echoes the copy command's other
// lines. The check file c:\e.! is gone afterwards.
int copy_via_command(const Console& console, CommandCopyState& state, std::string_view target,
                     std::string_view source);
// same_size_and_time of path and its namesake in `directory`; -1 also when
// that name would be longer than 127 characters. `path_status`: path's
// status where the caller's operation has just found it (not asked again).
int same_file_in_dir(DosMachine& machine, std::string_view directory, std::string_view path,
                     const HostStat* path_status = nullptr);
// 1 same size and stamp (whole seconds), 0 different, -1 cannot examine.
int same_size_and_time(DosMachine& machine, std::string_view a, std::string_view b);

}  // namespace kor
