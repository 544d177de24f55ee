// Copy through the command processor, and the same-file test.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/messages.h"

namespace kor {

// The output check flag, decided at the first command-processor copy of a run.
struct CommandCopyState {
    bool decided = false;
    bool check_output = false;
};

int copy_to_dir_sized(const Console& console, CommandCopyState& state, std::string_view directory,
                      std::string_view source, std::uint32_t size);
int copy_by_size(const Console& console, CommandCopyState& state, std::string_view target,
                 std::string_view source, std::uint32_t size);
// 0, or 2817 (nothing could be run, no check file, no file copied, or a
// command line over 127 characters). Echoes the copy command's other lines.
int copy_via_command(const Console& console, CommandCopyState& state, std::string_view target,
                     std::string_view source);
int same_file_in_dir(Host& host, std::string_view directory, std::string_view path);
// 1 same size and stamp (whole seconds), 0 different, -1 cannot examine.
int same_size_and_time(Host& host, std::string_view a, std::string_view b);

}  // namespace kor
