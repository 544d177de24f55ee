/*
 * Carries an installation from the first directory made to the last message shown.
 * run_installation names the target directories, has install_component copy the bill and pass its
 * work copy to read_bill, then syncs the medium and, for a large target and a small source,
 * updates the configuration. Single files go through install_file, which relies on the directories
 * already held in the install state. That state also carries the diskette numbers from one file to
 * the next. A helper that gives up has shown its message by then, so its caller just stops.
 */
#include "storykit/installation.h"

#include <cstdint>

#include "common/catalogue_b_ids.h"
#include "common/copy_engine.h"
#include "common/diskette_wait.h"
#include "common/drive_checks.h"
#include "common/hints.h"
#include "common/keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "storykit/config_update.h"
#include "storykit/media_dir.h"
#include "storykit/text_helpers.h"

namespace kor::storykit {

namespace {

constexpr int no_such_file = 2;

// The failure code doubles as the message number, so rc goes to msg_line unchanged: code 2 for a
// missing storykit.exe comes out as message P2.
void show_copy_failure(const Console& console, int rc, const std::string& source) {
    new_line(console);
    msg_line(console, rc, {source});
}

// Called once file_stat has reported the file missing. A fixed source ends at once, without a
// beep. With a removable one, true means that the diskette now in the drive holds the file; a
// cancel or an unreadable diskette gives false.
bool wait_for_source(Installer& installer, const std::string& source) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    const Settings& settings = installer.settings;
    if (settings.source_removable == 0) {
        msg_line(console, cat_b::msg_listed_file_missing, {source});
        return false;
    }
    // A reference into the install state, so the count outlives this call. It rises once per
    // missing file and not per wrong diskette: after one wrong try the same number is asked for
    // again.
    std::uint16_t& number = installer.install.source_diskette_number;
    ++number;
    alert_beep(console);
    new_line(console);
    for (;;) {
        discard_typeahead(console);  // only a key pressed once the request is shown counts
        msg_line(console, cat_b::msg_insert_source_diskette, {number, settings.source_drive});
        msg_line(console, msg_press_any_key);
        if (!wait_for_diskette(console, settings.source_drive)) return false;
        HostStat st;
        const int rc = file_stat(machine, source, &st);
        if (rc == 0) return true;
        new_line(console);
        if (rc != no_such_file) {
            // A diskette that cannot be read is not the wrong one.
            msg_line(console, rc, {source});
            return false;
        }
        msg_line(console, cat_b::msg_wrong_diskette_volume, {source});
    }
}

// The free space of the target; 0 after the message of a failed query.
std::uint64_t target_free_bytes(const Console& console, const std::string& target_drive, int* rc) {
    std::uint32_t free_bytes = 0;
    *rc = drive_free_bytes(*console.machine, target_drive, &free_bytes);
    if (*rc != 0) msg_line(console, *rc, {target_drive});
    return free_bytes;
}

// True when the file fits the target as it is or after a change of diskette. A failed query yields
// 0 free bytes, and no unsigned size is below 0, so it cannot pass for room.
bool wait_for_target_room(Installer& installer, const std::string& source, std::uint64_t size) {
    const Console& console = installer.console;
    const Settings& settings = installer.settings;
    int rc = 0;
    // An equal size does not fit: the file must leave room behind it.
    if (size < target_free_bytes(console, settings.target_drive, &rc)) return true;
    // On this first query a failure ends the wait, even for a removable target. In the loop below
    // it counts as too little room and the request is repeated, so an empty drive can still be
    // filled.
    if (rc != 0) return false;
    if (settings.target_removable == 0) {
        msg_line(console, cat_b::msg_cannot_open_output);
        hint_target_failed(*console.machine, path_in_dir(installer.install.target_system_dir, source), 28);
        return false;
    }
    std::uint16_t& number = installer.install.target_diskette_number;
    ++number;
    alert_beep(console);
    for (;;) {
        discard_typeahead(console);  // only a key pressed once the request is shown counts
        new_line(console);
        msg_line(console, cat_b::msg_insert_target_diskette, {number, settings.target_drive});
        msg_line(console, msg_press_any_key);
        if (!wait_for_diskette(console, settings.target_drive)) return false;
        if (size < target_free_bytes(console, settings.target_drive, &rc)) break;
        msg_line(console, cat_b::msg_target_too_small, {source});
    }
    dir_make(*console.machine, installer.install.target_system_dir);  // exists already on a used diskette
    return true;
}

// The order of the tests decides: the copy.!ap prefix wins over the code, so a W line in copy.!ap
// stays there even with media wanted. The comparison is case-sensitive, so COPY.!AP goes to the
// system directory. line_first tells install_file whether the copy line goes out before the copy.
const std::string& destination_of(const Installer& installer, const BillLine& line, bool* line_first) {
    const InstallState& install = installer.install;
    bool media = installer.settings.media_wanted;
    *line_first = true;
    if (line.directory.compare(0, 8, "copy.!ap") == 0) return install.target_copy_dir;
    if (line.code == 'W' && media) return install.target_media_dir;
    if (line.code == 'Y' && media) return install.target_media_dll_dir;
    *line_first = false;
    return install.target_system_dir;
}

// Both names are set ahead of each copy, so on a nonzero result they still name the pair that
// failed and the caller can report it.
int copy_component_files(Installer& installer, const std::string& bill, std::string* failed_source,
                         std::string* failed_target) {
    DosMachine& machine = *installer.console.machine;
    const Settings& settings = installer.settings;
    *failed_source = bill;
    *failed_target = path_in_dir(installer.install.target_system_dir, bill);
    if (int rc = copy_into_dir(machine, installer.install.target_system_dir, bill)) return rc;
    *failed_target = bill_work_copy;
    if (int rc = copy_to_new_file(machine, bill_work_copy, bill)) return rc;
    if (settings.target_is_large) return 0;
    *failed_source = join_path(settings.source_drive, "system.!kr", "storykit.exe");
    *failed_target = settings.target_drive + "\\install.exe";
    if (int rc = copy_file(machine, *failed_target, *failed_source)) return rc;
    *failed_source = join_path(settings.source_drive, "copy.!ap", "storykit.def");
    *failed_target = settings.target_drive + "\\copy.!ap\\storykit.def";
    // Needs copy.!ap on the target, which run_installation makes beforehand for a removable target
    // outside install mode.
    return copy_file(machine, *failed_target, *failed_source);
}

void show_guide_messages(const Console& console) {
    new_line(console);
    msg_line(console, cat_b::msg_read_guide);
    msg_line(console, cat_b::msg_environment_changes);
}

// Under DOS the guide's note appears in any case and a reboot is not mentioned. Otherwise the two
// flags are tested separately, so both texts, one or neither can appear.
void show_closing_messages(Installer& installer) {
    const Console& console = installer.console;
    if (installer.os_mode == MachineMode::dos) {
        show_guide_messages(console);
        return;
    }
    if (installer.config.config_changed) {
        new_line(console);
        msg_line(console, cat_b::msg_reboot_needed);
        msg_line(console, cat_b::msg_reboot_keys);
    }
    // A search path too long to take the system directory: the user must
    // add it by hand.
    if (installer.config.manual_change_needed) show_guide_messages(console);
}

}  // namespace

// The order matters: directories, files, medium sync, and only then the configuration update,
// which is not started unless the sync has succeeded.
int run_installation(Installer& installer) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    Settings& settings = installer.settings;
    InstallState& install = installer.install;

    settings.system_dir = join_path(settings.target_drive, "SYSTEM.!kr", "");
    install.target_system_dir = settings.target_drive + "\\system.!kr";
    install.target_copy_dir = settings.target_drive + "\\copy.!ap";
    // Directories that exist already are fine: results ignored.
    if (!settings.install_mode && settings.target_removable != 0) dir_make(machine, install.target_copy_dir);
    dir_make(machine, install.target_system_dir);
    bool installed = install_component(installer);
    // Runs before the result is tested, so a run that failed before its first copy leaves no empty
    // directory behind.
    dir_remove(machine, install.target_system_dir);  // succeeds only when nothing went there
    if (!installed) return 1;
    // What was installed reaches the medium before the run reports its end
    // (on an image: the whole image once; the copies are not forced one by one).
    if (int rc = sync_medium_of(machine, install.target_system_dir)) {
        show_copy_failure(console, rc, install.target_system_dir);
        return 1;
    }

    alert_beep(console);
    if (settings.target_is_large && !settings.source_is_large) {
        new_line(console);
        const int rc = update_config_sys(installer);
        if (rc == 1) return 1;
        // After -1 the update itself is done, and C:\CONFIG.SYS may have
        // changed: the user must still learn that a reboot is needed.
        show_closing_messages(installer);
        if (rc != 0) return rc;
    }
    new_line(console);
    msg_line(console, cat_b::msg_completed);
    return 0;
}

bool install_component(Installer& installer) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    const std::string bill = join_path(installer.settings.source_drive, "system.!kr", "KOR.bom");
    HostStat st;
    if (int rc = file_stat(machine, bill, &st); rc != 0) {
        // Only "no such file" is a missing bill; another error is its own.
        new_line(console);
        if (rc == no_such_file) {
            msg_line(console, cat_b::msg_not_on_storykit_diskette, {"KOR.bom"});
        } else {
            msg_line(console, rc, {bill});
        }
        return false;
    }
    std::string failed_source;
    std::string failed_target;
    if (int rc = copy_component_files(installer, bill, &failed_source, &failed_target)) {
        show_copy_failure(console, rc, failed_source);
        hint_target_failed(machine, failed_target, rc);
        return false;
    }
    // Stays false when the work copy cannot be opened, so that case fails like an unfinished
    // reading. The inner block ends the life of work before the file is deleted.
    bool completed = false;
    {
        DosFile work;
        if (file_open(machine, bill_work_copy, FileMode::read, true, &work) != 0) {
            new_line(console);
            msg_line(console, cat_b::msg_work_bill_unopened, {bill_work_copy});
        } else {
            completed = read_bill(installer, work);
            file_close(work);  // read only: nothing to lose
        }
    }
    file_delete(machine, bill_work_copy);
    return completed;
}

bool prepare_media_dirs(Installer& installer) {
    InstallState& install = installer.install;
    if (install.media_dirs_made) return true;
    DosMachine& machine = *installer.console.machine;
    if (!select_media_directory(installer)) return false;
    // target_drive is read only after select_media_directory, which may change it. With drive C:
    // and the name MMEDIA this gives C:\MMEDIA, and C:\MMEDIA\DLL below.
    install.target_media_dir = join_path(installer.settings.target_drive, installer.media.media_name, "");
    dir_make(machine, install.target_media_dir);
    install.target_media_dll_dir = install.target_media_dir + "\\DLL";
    dir_make(machine, install.target_media_dll_dir);
    install.media_dirs_made = true;
    return true;
}

bool install_file(Installer& installer, const std::string& source, const BillLine& line) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    HostStat st;
    int rc = file_stat(machine, source, &st);
    if (rc == no_such_file) {
        if (!wait_for_source(installer, source)) return false;
        // The first query found no file and so no size; the room check below needs the size of the
        // file on the diskette now in the drive.
        rc = file_stat(machine, source, &st);
    }
    if (rc != 0) {
        show_copy_failure(console, rc, source);
        return false;
    }
    if (!wait_for_target_room(installer, source, st.size)) return false;

    bool line_first = false;
    const std::string& destination = destination_of(installer, line, &line_first);
    if (line_first) msg_line(console, msg_copying, {source, destination});
    rc = copy_into_dir(machine, destination, source);
    // Shown before rc is looked at, so a failed copy into the system directory still has its copy
    // line ahead of the error.
    if (!line_first) msg_line(console, msg_copying, {source, destination});
    if (rc != 0) {
        show_copy_failure(console, rc, source);
        hint_target_failed(machine, path_in_dir(destination, source), rc);
        return false;
    }
    return true;
}

}  // namespace kor::storykit
