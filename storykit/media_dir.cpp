#include "storykit/media_dir.h"

#include <cstddef>
#include <string>

#include "common/ascii.h"
#include "common/catalogue_b_ids.h"
#include "common/drive_checks.h"
#include "storykit/config_text.h"
#include "storykit/text_helpers.h"

namespace kor::storykit {

namespace {

constexpr std::size_t media_name_limit = 143;
constexpr std::string_view default_media_name = "MMEDIA";

// One expanded line of the pre-scan.
void scan_line(Installer& installer, std::string_view line) {
    MediaChoice& media = installer.media;
    Tokens tokens{line};
    std::string_view keyword = next_token(tokens, keyword_delimiters);
    if (same_text(keyword, "SET")) {
        if (!same_text(next_token(tokens, name_delimiters), "MMEDIA")) return;
        std::string_view value = next_token(tokens, entry_delimiters);
        if (!media_value_counts(value, installer.settings.install_mode)) return;
        media.mmedia_found = true;
        media.media_name = std::string(value.substr(0, media_name_limit));
    } else if (same_text(keyword, "DEVICE")) {
        if (same_text(driver_file_name(next_token(tokens, name_delimiters)), "vidstart.sys")) {
            media.vidstart_found = true;
        }
    }
}

// Drive and name by the way the installer was started and what the
// pre-scan found.
void choose_drive_and_name(Installer& installer) {
    Settings& settings = installer.settings;
    MediaChoice& media = installer.media;
    std::string drive = settings.target_drive;
    std::string name(default_media_name);
    if (settings.install_mode && media.mmedia_found) {
        // The existing directory is kept, so the media files land exactly
        // where the existing SET MMEDIA= line already points.
        drive = media.media_name.substr(0, 2);
        name = media.media_name.substr(3);
        // D:\MEDIA\ names the same directory as D:\MEDIA.
        name.erase(name.find_last_not_of('\\') + 1);
        settings.target_drive = drive;
    } else if (!settings.install_mode && settings.target_removable == 0 && media.mmedia_found) {
        drive = settings.source_drive;
    }
    media.media_drive = upper_ascii(drive);
    media.media_name = upper_ascii(name);
}

}  // namespace

bool media_value_counts(std::string_view value, bool install_mode) {
    if (value.empty()) return false;
    if (!install_mode) return true;
    return value.size() > 3 && is_ascii_letter(value[0]) && value[1] == ':' && value[2] == '\\' &&
           value.find_first_not_of('\\', 3) != std::string_view::npos;
}

bool scan_config_for_media(Installer& installer) {
    DosMachine& machine = *installer.console.machine;
    installer.os_mode = machine_mode(machine);
    if (installer.os_mode == MachineMode::dos) return true;
    DosFile file;
    if (const int rc = file_open(machine, config_sys_path, FileMode::read, true, &file); rc != 0) {
        msg_line(installer.console, cat_b::msg_cannot_open, {config_sys_path});
        // Only a file that is not there holds no lines; any other failure
        // leaves what the file says unknown, as a read error does.
        return rc == 2;
    }
    ConfigLine line;
    for (;;) {
        // A read error is not the end of the file: the lines not seen may
        // name the media directory, and guessing would install the media
        // files where the configuration does not look for them.
        if (read_config_line(file, &line) != 0) {
            msg_line(installer.console, cat_b::msg_cannot_open, {config_sys_path});
            return false;
        }
        if (line.head.empty()) break;
        scan_line(installer, expand_tabs(line.head));
    }
    file_close(file);  // result deliberately ignored: the file was only read
    return true;
}

bool select_media_directory(Installer& installer) {
    if (!scan_config_for_media(installer)) return false;
    if (!installer.media.vidstart_found) installer.settings.video_option = false;
    choose_drive_and_name(installer);
    MediaChoice& media = installer.media;
    media.media_dir = join_path(media.media_drive, media.media_name, "");
    media.media_dll_dir = media.media_dir + "\\DLL";
    media.selected = true;
    return true;
}

}  // namespace kor::storykit
