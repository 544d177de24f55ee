#include "storykit/config_update.h"

#include "common/ascii.h"
#include "common/copy_engine.h"
#include "common/drive_checks.h"
#include "common/keyboard.h"
#include "common/program_end.h"
#include "platform/dos_files.h"
#include "storykit/config_pass.h"
#include "storykit/config_text.h"

namespace kor::storykit {

namespace {

constexpr int backup_question = 2901;
constexpr int cannot_open_message = 2902;
constexpr int needs_change_message = 2903;
constexpr int update_question = 2906;
constexpr int read_guide_message = 2807;
constexpr int environment_message = 2808;
constexpr int cancel_message = 2829;
constexpr char escape_char = 27;

constexpr std::string_view backup_path = "c:\\config.bak";
constexpr std::string_view replace_target = "c:\\CONFIG.sys";
// The new version is staged beside C:\CONFIG.SYS, on the same medium, so
// that the final rename can put it in place in one step.
constexpr std::string_view staging_path = "c:\\CONFIG.!!";

// The character that answers a question: the first, or the one after it
// when the first is white space.
char answer_char(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && is_white_space(text[i])) ++i;
    return i < text.size() ? text[i] : '\0';
}

// Whether the existing backup is already a copy of C:\CONFIG.SYS: same size
// and same time of last modification (whole seconds).
bool backup_is_current(Host& host, const HostStat& config) {
    HostStat backup;
    if (file_stat(host, backup_path, &backup) != 0) return false;
    return backup.size == config.size && backup.mtime_sec == config.mtime_sec;
}

// A copy made by root would be root's: the backup belongs to whoever owns
// CONFIG.SYS, with its permission bits, as the replaced file does.
int give_backup_config_owner(Host& host, const HostStat& config) {
    DosFile backup;
    if (int rc = file_open(host, backup_path, FileMode::read, false, &backup)) return rc;
    int rc = file_take_owner_and_mode(backup, config);
    int close_rc = file_close(backup);
    return rc != 0 ? rc : close_rc;
}

void show_error(const Console& console, int error) {
    new_line(console);
    msg_line(console, error);
}

// Writes the new version into the temporary file. 0, 1 after a failure
// that has been shown.
int write_temp_config(Installer& installer, const std::string& temp_path) {
    Host& host = *installer.console.host;
    DosFile in;
    if (file_open(host, config_sys_path, FileMode::read, true, &in) != 0) {
        msg_line(installer.console, cannot_open_message, {config_sys_path});
        return 1;
    }
    DosFile out;
    if (file_open(host, temp_path, FileMode::write_new, true, &out) != 0) {
        msg_line(installer.console, cannot_open_message, {temp_path});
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
        file_delete(host, temp_path);  // result deliberately ignored: the failure is shown
        return 1;
    }
    return 0;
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
        if (c == escape_char) {
            new_line(console);
            msg_line(console, cancel_message);
            throw ProgramEnd{1};
        }
        new_line(console);
        c = upper_ascii(c);
        if (c == 'Y') return true;
        if (c == 'N') return false;
    }
}

int backup_and_replace_config(Installer& installer, const std::string& temp_path) {
    const Console& console = installer.console;
    Host& host = *console.host;
    HostStat config;
    if (file_stat(host, config_sys_path, &config) != 0) {
        msg_line(console, cannot_open_message, {config_sys_path});
        return 1;
    }
    bool make_backup = true;
    if (file_exists(host, backup_path)) {
        if (backup_is_current(host, config)) {
            make_backup = false;
        } else {
            new_line(console);
            make_backup = ask_yes_no(installer, backup_question);
        }
    }
    if (make_backup) {
        int rc = copy_file(host, backup_path, config_sys_path);
        if (rc == 0) rc = give_backup_config_owner(host, config);
        if (rc != 0) {
            show_error(console, rc);
            return 1;
        }
    }
    int rc = copy_to_new_file(host, staging_path, temp_path);
    if (rc == 0) rc = file_replace(host, staging_path, replace_target);
    if (rc != 0) {
        show_error(console, rc);
        file_delete(host, staging_path);  // result deliberately ignored: it may not exist
        return 1;
    }
    return 0;
}

int update_config_sys(Installer& installer) {
    const Console& console = installer.console;
    Host& host = *console.host;
    installer.os_mode = machine_mode(host);
    if (installer.os_mode == 0) return 0;
    std::string temp_path = installer.settings.system_dir + "\\CONFIG.!";
    if (int rc = write_temp_config(installer, temp_path)) {
        installer.config.config_changed = false;
        return rc;
    }
    ConfigFlags& flags = installer.config;
    if (flags.config_changed) {
        new_line(console);
        msg_line(console, needs_change_message);
        if (!ask_yes_no(installer, update_question)) {
            flags.config_changed = false;
            new_line(console);
            msg_line(console, read_guide_message);
            msg_line(console, environment_message);
        } else if (backup_and_replace_config(installer, temp_path) != 0) {
            // C:\CONFIG.SYS is as it was: nothing has changed, and the run
            // must end as a failure, without asking for a reboot.
            flags.config_changed = false;
            file_delete(host, temp_path);  // result deliberately ignored: the failure is shown
            return 1;
        }
    }
    return file_delete(host, temp_path) == 0 ? 0 : -1;
}

}  // namespace kor::storykit
