#include "storykit/config_update.h"

#include "common/ascii.h"
#include "common/catalogue_b_ids.h"
#include "common/safe_replace.h"
#include "common/drive_checks.h"
#include "common/keyboard.h"
#include "common/program_end.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "storykit/config_pass.h"
#include "storykit/config_text.h"

namespace kor::storykit {

namespace {


constexpr std::string_view backup_path = "c:\\config.bak";
constexpr std::string_view replace_target = "c:\\CONFIG.sys";
// The folder whose advisory lock an update holds.
constexpr std::string_view config_folder = "c:\\";
// The backup and the new version are each staged beside C:\CONFIG.SYS, on
// the same medium, so that one rename puts the whole file in place.
constexpr std::string_view staging_path = "c:\\CONFIG.!!";
constexpr int no_such_file = 2;

// The character that answers a question: the first, or the one after it
// when the first is white space.
char answer_char(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && is_white_space(text[i])) ++i;
    return i < text.size() ? text[i] : '\0';
}

void show_error(const Console& console, int error) {
    new_line(console);
    msg_line(console, error);
}

// Whether C:\CONFIG.SYS is still the file the update read: the same file
// (device and inode), size, stamp and status-change time (which shows an
// edit in place even when its stamp was put back). Another program that
// changed it meanwhile must not lose its change to this update.
bool unchanged_since_read(DosMachine& machine, const HostStat& as_read) {
    HostStat now;
    if (file_stat(machine, replace_target, &now) != 0) return false;
    return now.device == as_read.device && now.inode == as_read.inode && now.size == as_read.size &&
           now.mtime_sec == as_read.mtime_sec && now.mtime_nsec == as_read.mtime_nsec &&
           now.ctime_sec == as_read.ctime_sec && now.ctime_nsec == as_read.ctime_nsec;
}

// Writes the new version into the temporary file, and keeps what was read
// (identity, size, stamp) in *as_read. 0, 1 after a failure that has been
// shown.
int write_temp_config(Installer& installer, const std::string& temp_path, HostStat* as_read) {
    DosMachine& machine = *installer.console.machine;
    DosFile in;
    if (file_open(machine, config_sys_path, FileMode::read, true, &in) != 0 || file_info(in, as_read) != 0) {
        msg_line(installer.console, cat_b::msg_cannot_open, {config_sys_path});
        return 1;
    }
    DosFile out;
    if (file_open(machine, temp_path, FileMode::write_new, true, &out) != 0) {
        msg_line(installer.console, cat_b::msg_cannot_open, {temp_path});
        file_close(in);  // result deliberately ignored: the file was only read
        return 1;
    }
    int rc = write_updated_config(installer, in, out);
    file_close(in);  // result deliberately ignored: the file was only read
    int close_rc = file_close(out);
    if (rc == 0) rc = close_rc;
    if (rc != 0) {
        // A new version that is not whole must never replace the old one.
        show_error(installer.console, rc);
        file_delete(machine, temp_path);  // result deliberately ignored: the failure is shown
        return 1;
    }
    return 0;
}

enum class Placed { done, refused, failed };

// Puts a copy of `source` in the place of `target` safely, through the
// staging file, refused when C:\CONFIG.SYS is no longer the file as read
// once the copy is staged. After `failed` the error has been shown and
// `target` is as it was, unless *renamed says the rename was made (only the
// folder's sync failed).
Placed place_copy(DosMachine& machine, std::string_view target, std::string_view source, const HostStat& as_read,
                  const Console& console, bool* renamed) {
    constexpr int changed = -1;  // no catalogue number: the caller shows the refusal
    const Replacement done = replace_file_safely(machine, target, source, staging_path, [&] {
        return unchanged_since_read(machine, as_read) ? 0 : changed;
    });
    *renamed = done.renamed;
    if (done.rc == changed) return Placed::refused;
    if (done.rc == 0) return Placed::done;
    show_error(console, done.rc);
    return Placed::failed;
}

// A copy made by root would be root's: the backup belongs to whoever owns
// CONFIG.SYS, with its permission bits, as the replaced file does.
int give_backup_config_owner(DosMachine& machine, const HostStat& config) {
    DosFile backup;
    if (int rc = file_open(machine, backup_path, FileMode::read, false, &backup)) return rc;
    int rc = file_take_owner_and_mode(backup, config);
    int close_rc = file_close(backup);
    return rc != 0 ? rc : close_rc;
}

// Whether a backup is to be made: none yet, or the user agrees to replace
// one that is not current. Sets *failed after the message of a backup that
// cannot be looked up (an error is not an absent file).
bool backup_wanted(Installer& installer, const HostStat& config, bool* failed) {
    DosMachine& machine = *installer.console.machine;
    HostStat backup;
    *failed = false;
    const int rc = file_stat(machine, backup_path, &backup);
    if (rc == no_such_file) return true;
    if (rc != 0) {
        msg_line(installer.console, cat_b::msg_cannot_open, {backup_path});
        *failed = true;
        return false;
    }
    if (backup.size == config.size && backup.mtime_sec == config.mtime_sec) return false;
    new_line(installer.console);
    return ask_yes_no(installer, cat_b::msg_ask_replace_backup);
}

}  // namespace

std::string build_config_line(std::string_view key, std::string_view value, std::string_view file_name) {
    std::string line(key);
    line += value;
    if (!file_name.empty()) {
        line.push_back('\\');
        line += file_name;
    }
    line.push_back('\n');
    return line;
}

bool ask_yes_no(Installer& installer, int message_id) {
    const Console& console = installer.console;
    for (;;) {
        msg_out(console, message_id);
        LineBuffer answer;
        answer.capacity = 2;
        read_line(console, answer);
        char c = answer_char(answer.text);
        if (c == key_escape) {
            new_line(console);
            msg_line(console, msg_cancelled);
            throw ProgramEnd{1};
        }
        new_line(console);
        c = upper_ascii(c);
        if (c == 'Y') return true;
        if (c == 'N') return false;
    }
}

int backup_and_replace_config(Installer& installer, const std::string& temp_path, const HostStat& as_read) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    HostStat config;
    // Changed by another program since it was read: this update would
    // silently undo that change.
    if (file_stat(machine, replace_target, &config) != 0 || !unchanged_since_read(machine, as_read)) {
        msg_line(console, cat_b::msg_cannot_open, {config_sys_path});
        return 1;
    }
    bool failed = false;
    bool renamed = false;
    if (backup_wanted(installer, config, &failed)) {
        Placed backup = place_copy(machine, backup_path, config_sys_path, as_read, console, &renamed);
        if (backup == Placed::refused) msg_line(console, cat_b::msg_cannot_open, {config_sys_path});
        if (backup != Placed::done) return 1;
        if (int rc = give_backup_config_owner(machine, config)) {
            show_error(console, rc);
            return 1;
        }
    }
    if (failed) return 1;
    Placed replaced = place_copy(machine, replace_target, temp_path, as_read, console, &renamed);
    if (replaced == Placed::refused) msg_line(console, cat_b::msg_cannot_open, {config_sys_path});
    if (replaced == Placed::done) return 0;
    return renamed ? -1 : 1;
}

int update_config_sys(Installer& installer) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    installer.os_mode = machine_mode(machine);
    if (installer.os_mode == MachineMode::dos) return 0;
    // Held from the reading to the replacement: a second installer stops
    // at once instead of writing over this one's temporary file or
    // replacing this one's update.
    DosLock lock;
    const int locked = lock_path(machine, config_folder, &lock);
    if (locked == lock_busy) {
        msg_line(console, cat_b::msg_config_in_use);
        installer.config.config_changed = false;
        return 1;
    }
    // Any other failure but a missing folder (which the reading below
    // reports) must not let the update go on unlocked beside another one.
    if (locked != 0 && !lock_target_missing(locked)) {
        show_error(console, locked);
        installer.config.config_changed = false;
        return 1;
    }
    std::string temp_path = installer.settings.system_dir + "\\CONFIG.!";
    HostStat as_read;
    if (int rc = write_temp_config(installer, temp_path, &as_read)) {
        installer.config.config_changed = false;
        return rc;
    }
    ConfigFlags& flags = installer.config;
    int result = 0;
    if (flags.config_changed) {
        new_line(console);
        msg_line(console, cat_b::msg_config_needs_change);
        if (!ask_yes_no(installer, cat_b::msg_ask_update)) {
            flags.config_changed = false;
            // Told now: the closing messages do not repeat it.
            flags.manual_change_needed = false;
            new_line(console);
            msg_line(console, cat_b::msg_read_guide);
            msg_line(console, cat_b::msg_environment_changes);
        } else {
            result = backup_and_replace_config(installer, temp_path, as_read);
        }
        // After 1, C:\CONFIG.SYS is as it was: nothing has changed, and the
        // run must end as a failure, without asking for a reboot.
        if (result == 1) flags.config_changed = false;
    }
    int deleted = file_delete(machine, temp_path);
    if (result == 1) return 1;  // the failure is shown; the temporary file goes with it if it can
    // The removal reaches the medium before the run reports its end.
    if (deleted == 0) deleted = sync_medium_of(machine, temp_path);
    if (deleted != 0) {
        show_error(console, deleted);
        return -1;
    }
    return result;
}

}  // namespace kor::storykit
