// CONFIG.SYS as the installer reads it: lines taken 254 characters per
// read, tokens cut from a line the way the start-up file's statements are
// written, and names compared without regard to the case of A to Z.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace kor::storykit {

// The path under which the file is read (drive C, whatever the boot drive).
inline constexpr std::string_view config_sys_path = "c:\\config.sys";

// One read takes at most this many characters of a line.
inline constexpr std::size_t config_read_limit = 254;

// One line of the file. `head` is its first read (at most 254 characters,
// the line feed kept when it fits); `rest` is what further reads gave when
// the line was longer, so that head + rest is the line exactly as read.
struct ConfigLine {
    std::string head;
    std::string rest;
};

// Reads the next line of a file opened as text. Returns 0 with `head` empty
// at the end of the file, or the read's error number.
int read_config_line(DosFile& file, ConfigLine* line);

// Delimiter sets: the keyword (a line end is part of it, so a keyword
// alone on its line is not recognised), a name after a keyword, and the
// entries of a search path or a setting's value.
inline constexpr std::string_view keyword_delimiters = " =";
inline constexpr std::string_view name_delimiters = " =\n";
inline constexpr std::string_view entry_delimiters = " =;\n";

// A cursor over a line from which tokens are cut one after another.
struct Tokens {
    std::string_view text;
    std::size_t pos = 0;
};

// Skips leading delimiters and returns the token up to the next delimiter,
// which is consumed. Empty when nothing but delimiters is left.
std::string_view next_token(Tokens& tokens, std::string_view delimiters);

// Equal when the letters A to Z are compared without case; other bytes exactly.
bool same_text(std::string_view a, std::string_view b);

// The file name and extension of a driver's path: what follows its drive
// and its last backslash or slash ("C:\OS2\VIDSTART.SYS" gives VIDSTART.SYS).
std::string_view driver_file_name(std::string_view path);

}  // namespace kor::storykit
