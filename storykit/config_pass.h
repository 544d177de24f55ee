// The update pass over C:\CONFIG.SYS: every line copied, the recognised
// statements rewritten in place, the missing ones appended.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "storykit/installer.h"

namespace kor::storykit {

// Copies every line of `in` (open as text) to `out` (open as text), tabs
// expanded, with IOPL=, LIBPATH= and SET PATH= rewritten as needed, then
// appends missing_config_lines, on a line of their own even when the last
// line had no line end. Sets the seen flags, the LIBPATH entry flags,
// media.mmedia_found and config.config_changed.
//
// A line that does not fit the installer's line buffers (more than 254
// characters, or more than 255 once tabs are expanded) is copied exactly
// as read and still counts as the statement it begins with, but is never
// rewritten; a rewrite that would exceed 255 characters leaves the line as
// it was. So no line is ever cut or broken in two. A line so kept that
// needed a change sets config.manual_change_needed instead of
// config_changed.
//
// Returns 0, or the error number of the first failed read or write (the
// output is then incomplete and must not be used).
int write_updated_config(Installer& installer, DosFile& in, DosFile& out);

// The lines to append, in their fixed order, each ending with "\n":
// IOPL=YES, the audio driver, LIBPATH=, SET PATH=, then (only when media
// is wanted and the media directory was selected) the serial port driver,
// the video adapter driver and SET MMEDIA=.
std::vector<std::string> missing_config_lines(const Installer& installer);

}  // namespace kor::storykit
