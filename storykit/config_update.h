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
// C:\CONFIG.SYS replaced. Keeps machine_mode in os_mode. From the reading,
// over the question, to the replacement the advisory lock of C:\CONFIG.SYS's
// folder is held; when another run holds it, 2907 is shown and nothing is
// read, asked or changed.
//
// Returns 0 under DOS (nothing read or written), after a declined update
// (config.config_changed off, 2807 and 2808 shown), when nothing needed
// changing, and after a replacement. Returns -1 when the update is done
// (replaced, declined or not needed) but a step after it failed: the
// temporary file could not be deleted, or the folder could not be forced to
// the medium after the rename (the error's message shown); the closing
// messages are still due, since C:\CONFIG.SYS may have changed. Returns 1
// when C:\CONFIG.SYS or the temporary file cannot be opened (2902 shown),
// when reading or writing them fails, when another run holds the lock, or
// when the backup or the replacement fails or is refused (message shown):
// C:\CONFIG.SYS is then as it was and config.config_changed is off. A
// cancel at a question throws ProgramEnd{1} and leaves C:\CONFIG.SYS as it
// was.
int update_config_sys(Installer& installer);

// Shows the question `message_id` and reads a one-character answer until it
// is Y or N (either case). True for Y. Escape and end of input show 2829
// and throw ProgramEnd{1}.
bool ask_yes_no(Installer& installer, int message_id);

// key + value, then "\" + file_name when file_name is not empty, then "\n".
std::string build_config_line(std::string_view key, std::string_view value, std::string_view file_name);

// Keeps C:\CONFIG.BAK (asking with 2901 before replacing a different one)
// and puts the file `temp_path` in the place of C:\CONFIG.SYS. `as_read` is
// the status of C:\CONFIG.SYS as the update read it: when it is no longer
// the same file with the same size and stamp, another program changed it
// meanwhile and the update is refused (2902 naming c:\config.sys) with
// nothing replaced. The backup and the new file are each copied beside the
// old ones as c:\CONFIG.!!, forced to the medium and renamed over them, and
// the folder is forced to the medium after each rename, so that neither file
// is ever missing, empty or half-written, and an old backup stays when a new
// one cannot be made; the new C:\CONFIG.SYS carries the time stamp of
// `temp_path`. Returns 0 when C:\CONFIG.SYS was replaced; 1 after a failure
// (message already shown), with C:\CONFIG.SYS as it was; -1 when it was
// replaced but its folder could not be forced to the medium (message shown).
int backup_and_replace_config(Installer& installer, const std::string& temp_path, const HostStat& as_read);

}  // namespace kor::storykit
