// Updating C:\CONFIG.SYS with the drivers, privilege setting, search paths
// and media setting that the installed component needs.
#pragma once

#include <string>
#include <string_view>

#include "storykit/installer.h"

namespace kor::storykit {

// The new version is written to system_dir + "\CONFIG.!" (text, CR LF),
// with recognised lines rewritten and missing ones appended; when it
// differs the user is asked (2903, 2906) and on yes the backup is kept and
// C:\CONFIG.SYS replaced. Keeps machine_mode in os_mode.
//
// Returns 0 under DOS (nothing read or written), after a declined update
// (config.config_changed off, 2807 and 2808 shown), when nothing needed
// changing, and after a replacement; -1 when all went well but the
// temporary file could not be deleted afterwards. Returns 1 when
// C:\CONFIG.SYS or the temporary file cannot be opened (2902 shown), when
// reading or writing them fails, or when the backup or the replacement
// fails (message shown): C:\CONFIG.SYS is then as it was and
// config.config_changed is off. A cancel at a question throws
// ProgramEnd{1} and leaves C:\CONFIG.SYS as it was.
int update_config_sys(Installer& installer);

// Shows the question `message_id` and reads a one-character answer until it
// is Y or N (either case). True for Y. Escape and end of input show 2829
// and throw ProgramEnd{1}.
bool ask_yes_no(Installer& installer, int message_id);

// key + value, then "\" + file_name when file_name is not empty, then "\n".
std::string build_config_line(std::string_view key, std::string_view value, std::string_view file_name);

// Keeps C:\CONFIG.BAK (asking with 2901 before replacing a different one)
// and puts the file `temp_path` in the place of C:\CONFIG.SYS. The new
// file is first copied beside the old one as c:\CONFIG.!! and then renamed
// over it, so C:\CONFIG.SYS is never missing or half-written; it carries
// the time stamp of `temp_path`. Returns 0 when C:\CONFIG.SYS was
// replaced; 1 after a failure (message already shown), with C:\CONFIG.SYS
// as it was.
int backup_and_replace_config(Installer& installer, const std::string& temp_path);

}  // namespace kor::storykit
