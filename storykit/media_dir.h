// Choosing the media directory (drive and name) once per run, from the
// existing C:\CONFIG.SYS and the way the installer was started.
#pragma once

#include <string_view>

#include "storykit/installer.h"

namespace kor::storykit {

// Whether a SET MMEDIA= value names a media directory: any value that is not
// empty, and in install mode (where it decides the drive and the directory)
// only one of the form X:\DIR.
bool media_value_counts(std::string_view value, bool install_mode);

// The media pre-scan of c:\config.sys. Keeps machine_mode in os_mode; under
// DOS nothing is read. Sets media.mmedia_found with the last usable
// SET MMEDIA= value in media.media_name (at most 143 characters; a line
// without a value counts as absent) and media.vidstart_found when a DEVICE=
// line loads vidstart.sys. A file that is not there (2) shows message 2902
// with "c:\config.sys" and counts as holding neither line. Any other
// failure to open it, and a read error after it was opened, shows 2902 the
// same way and returns false: the installation must then end, since what
// the file says is not known. The file is never changed. True otherwise.
bool scan_config_for_media(Installer& installer);

// The pre-scan, then the choice: switches settings.video_option off without
// vidstart.sys, chooses media_drive and media_name (in install mode a found
// value of the form X:\DIR names them and moves settings.target_drive to
// its drive; any other value counts as absent), upper-cases both, builds
// media_dir ("C:\MMEDIA") and media_dll_dir ("C:\MMEDIA\DLL") and sets
// media.selected. False, with nothing chosen, when the pre-scan failed.
bool select_media_directory(Installer& installer);

}  // namespace kor::storykit
