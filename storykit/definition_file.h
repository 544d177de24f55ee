// The definition file copy.!ap\storykit.def on the source drive and its
// selection line: one character per setting at the even columns 0..24.
#pragma once

#include <string_view>

#include "storykit/installer.h"

namespace kor::storykit {

// The selection line is the file's first line, read in binary (a carriage
// return before the line end belongs to the line) into an 80-character
// buffer: at most 79 characters.
constexpr std::size_t definition_line_buffer = 80;

// Switches on each flag whose column holds "1" (never switches one off) and
// sets media_wanted from the video and serial flags. In copyoff_mode the
// characters in columns 0 and 2 become the letters of source_drive and
// target_drive, as they stand; a column the line does not reach gives an
// empty target drive, which names no drive. Nothing beyond the line is read.
void apply_selection_line(Settings& settings, std::string_view line);

// Sets source_drive (the current directory's drive; A: in install_mode),
// then reads and applies the selection line. Returns true, or false after
// its message: 2817 when the current directory cannot be read or the file is
// empty, 2803 "STORYKIT.DEF" when it cannot be opened, 2803 with
// " fail closeing storykit.def" when it cannot be closed.
bool read_definition_file(Installer& installer);

}  // namespace kor::storykit
