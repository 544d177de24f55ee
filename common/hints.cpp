/*
 * Works out why a drive, a volume marker or a copy target failed and says so in one line on
 * standard error. Nothing on the drives is probed until hints_wanted has agreed. The marker and
 * target hints first try hint_drive_not_ready, because a volume that isn't ready explains the
 * later failure; its true means that a line was shown and they stop. Otherwise they look at the
 * current volume and word the hint for an image or for a host folder. Finished texts go out
 * through show_hint, except the one from drive_hint, which already has its prefix.
 */
#include "common/hints.h"

#include <optional>

#include "common/ascii.h"
#include "common/drive_checks.h"
#include "common/message_ids.h"
#include "common/messages.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_path.h"
#include "platform/core/terminal_text.h"
#include "platform/dos/volume_diagnosis.h"

namespace kor {

namespace {

// err_full and err_medium lead to the same hint about free bytes. err_invalid has no wording of
// its own: beyond a drive that isn't ready, it can bring up just the image's name rule or its
// write protection.
constexpr int err_no_access = 13;
constexpr int err_invalid = 22;
constexpr int err_full = 28;
constexpr int err_medium = 32;

// A drive that is returned has at least one volume, so callers index `volumes` without testing for
// an empty list. The pointer leads into the machine's own drive map.
const Drive* mapped_drive(const DosMachine& machine, char letter) {
    const Drive* drive = drive_of(machine.drives, letter);
    return drive != nullptr && drive->mapped && !drive->volumes.empty() ? drive : nullptr;
}

// "/srv/d2.img (volume 2 of 3)", or the path alone for a drive of one volume.
std::string volume_named(const Drive& drive, std::size_t index) {
    std::string text = drive.volumes[index];
    if (drive.volumes.size() > 1) {
        text += " (volume " + std::to_string(index + 1) + " of " + std::to_string(drive.volumes.size()) + ")";
    }
    return text;
}

// KOR_DRIVES takes every byte of a path as written; these three are the
// usual slips of a value written like another list.
std::string slip_in_path(const std::string& path) {
    // The first match wins, so a path with both "," and "~" is told about the comma alone. The
    // caller asks only for a path found missing; an existing path with such a character is never
    // blamed.
    if (path.find(',') != std::string::npos) return "; KOR_DRIVES separates entries with \";\", not \",\"";
    if (path.find('~') != std::string::npos) return "; KOR_DRIVES does not expand \"~\": write the home folder out";
    if (path.find(':') != std::string::npos) {
        return "; \":\" separates nothing in KOR_DRIVES: entries take \";\", the volumes of a set \"|\"";
    }
    return "";
}

char letter_of(DosMachine& machine, std::string_view dos_path) {
    // "b:x" gives 'B'; a path without a prefix belongs to the current drive.
    if (dos_path.size() >= 2 && dos_path[1] == ':') return upper_ascii(dos_path[0]);
    return current_drive(machine);
}

// The part of a DOS path after its drive prefix.
std::string_view inside_of(std::string_view dos_path) {
    return dos_path.size() >= 2 && dos_path[1] == ':' ? dos_path.substr(2) : dos_path;
}

std::string host_path_of(DosMachine& machine, std::string_view dos_path) {
    std::string path;
    // An empty string stands for a path that could not be resolved; callers test for it before
    // they name the path.
    return resolve_host_path(machine, dos_path, &path) == 0 ? path : std::string();
}

}  // namespace

bool hints_wanted(const DosMachine& machine) {
    // A host without a getenv function counts as one where the variable is unset. Any value but
    // "1" and "0" also leaves the choice to the terminal test.
    const std::optional<std::string> setting = machine.host.getenv ? machine.host.getenv("KOR_HINTS") : std::nullopt;
    if (setting && *setting == "1") return true;
    if (setting && *setting == "0") return false;
    return machine.host.err_is_terminal;
}

void show_hint(const DosMachine& machine, std::string_view text) {
    if (!hints_wanted(machine)) return;
    // Cleaned for a terminal only, where control bytes in a path could act on the screen; a pipe
    // or file gets the bytes as they are.
    const std::string shown = machine.host.err_is_terminal ? shown_on_terminal(text) : std::string(text);
    machine.host.err("hint: " + shown + "\n");
}

void show_message_hint(DosMachine& machine, int id, std::string_view first_text) {
    if (id == msg_drive_not_valid) {
        const std::string hint = drive_hint(machine, id);
        // Written directly, since show_hint would put a second "hint: " in front and a second line
        // feed behind.
        if (!hint.empty() && hints_wanted(machine)) machine.host.err(shown_error_lines(machine.host, hint));
        return;
    }
    // The first text is the drive as the message shows it, so "A:" gives 'A'. Without it there is
    // no drive to look at.
    if (id == msg_drive_not_ready && !first_text.empty()) hint_drive_not_ready(machine, upper_ascii(first_text[0]));
}

bool hint_drive_not_ready(DosMachine& machine, char letter) {
    // Nothing is probed for a hint nobody sees.
    if (!hints_wanted(machine)) return false;
    const Drive* drive = mapped_drive(machine, letter);
    if (drive == nullptr) return false;
    const std::string& path = drive->volumes[drive->current];
    // Inside an operation the program's own volumes hold their images'
    // locks, which the probe would take for another program's.
    file_operation_waits(machine);
    const VolumeTrouble trouble = diagnose_volume(machine, path);
    // The fresh look found the volume in order, so the message must have another cause; false lets
    // the marker and target hints go on to search for it.
    if (trouble == VolumeTrouble::none) return false;
    std::string text = std::string{letter, ':'} + " is " + volume_named(*drive, drive->current) +
                       ", which is not ready: " + volume_trouble_text(trouble);
    if (trouble == VolumeTrouble::missing) text += slip_in_path(path);
    show_hint(machine, text);
    return true;
}

void hint_missing_marker(DosMachine& machine, std::string_view marker, bool first) {
    if (!hints_wanted(machine)) return;
    const char letter = letter_of(machine, marker);
    // Hints are known to be wanted here, so false means an unmapped drive or a volume with no
    // trouble. The test after it sorts out the unmapped one.
    if (hint_drive_not_ready(machine, letter)) return;
    const Drive* drive = mapped_drive(machine, letter);
    if (drive == nullptr) return;
    HostStat st;
    // Result 2 means that the marker isn't there. Any other result, 0 included, is worded as a
    // marker that exists but can't be opened.
    const bool absent = file_stat(machine, marker, &st) == 2;
    const std::string& volume = drive->volumes[drive->current];
    const bool image = volume_is_image(machine, volume);
    // A file inside an image has no host path of its own, so the text names the image and the path
    // within it. For a folder, a marker that can't be resolved is shown as its DOS path.
    const std::string path = image ? std::string() : host_path_of(machine, marker);
    std::string text = image ? "the image " + volume + (absent ? " holds no " : " cannot open ") +
                                   std::string(inside_of(marker))
                             : (path.empty() ? std::string(marker) : path) +
                                   (absent ? " does not exist" : " cannot be read");
    if (first && absent) {
        // The advice to create the file fits only a first marker that is absent. The command is
        // added when a host path is known, so an image gets the advice without it.
        text += "; every application needs this volume file, its first line 1, a hard-disk one too";
        if (!path.empty()) text += ": printf '1\\r\\n' > '" + path + "'";
    }
    show_hint(machine, text);
}

namespace {

std::string free_bytes_of(DosMachine& machine, char letter) {
    std::uint32_t free_bytes = 0;
    std::uint32_t total_bytes = 0;
    // A failed query gives an empty text, so no made-up figure is shown.
    if (drive_space(machine, letter, &free_bytes, &total_bytes) != 0) return "";
    return std::to_string(free_bytes) + " bytes free";
}

// At most one cause is shown, in this order: a name that FAT can't hold, then an image that can't
// be written, then a full medium. A read-only image is thus never reported as full. An error that
// fits none of them shows nothing.
void hint_image_target(DosMachine& machine, const std::string& image, std::string_view target, int error) {
    const char letter = letter_of(machine, target);
    if (!fits_image_names(inside_of(target))) {
        show_hint(machine, std::string(target) + " cannot be stored in the image " + image +
                            ": FAT names are 8.3, with no blank and none of \"*+,./:;<=>?[\\]|");
    } else if (!image_is_writable(machine, image)) {
        show_hint(machine, "the image " + image + " is write-protected (it cannot be opened for writing)");
    } else if (error == err_full || error == err_medium) {
        show_hint(machine,
                  "the image " + image + " has " + free_bytes_of(machine, letter) + "; a full medium fails a write");
    }
}

void hint_folder_target(DosMachine& machine, std::string_view target, int error) {
    const std::string path = host_path_of(machine, target);
    // Without a host path there is nothing to name, so no hint is given.
    if (path.empty()) return;
    if (error == err_no_access || error == copy_no_target) {
        show_hint(machine,
                  path + " cannot be written: the file or its folder is write-protected, or the medium is read-only");
    } else if (error == err_full || error == err_medium) {
        show_hint(machine, path + ": the medium has " + free_bytes_of(machine, letter_of(machine, target)) +
                            "; a full medium fails a write");
    }
}

}  // namespace

void hint_target_failed(DosMachine& machine, std::string_view target, int error) {
    // Only the failures of the target's side: a missing source or the same
    // file named twice is said well enough by its message.
    const bool target_side = error == err_no_access || error == err_invalid || error == err_full ||
                             error == err_medium || error == copy_no_target;
    // The cheap test of the error comes first; a failure on the source's side ends here before the
    // settings or the drive are looked at.
    if (!target_side || !hints_wanted(machine)) return;
    const char letter = letter_of(machine, target);
    // A missing volume would also make the tests below fail, and they would name the wrong cause.
    if (hint_drive_not_ready(machine, letter)) return;
    const Drive* drive = mapped_drive(machine, letter);
    if (drive == nullptr) return;
    const std::string& volume = drive->volumes[drive->current];
    if (volume_is_image(machine, volume)) {
        hint_image_target(machine, volume, target, error);
    } else {
        hint_folder_target(machine, target, error);
    }
}

void hint_next_volume(DosMachine& machine, char letter) {
    if (!hints_wanted(machine)) return;
    const Drive* drive = mapped_drive(machine, letter);
    if (drive == nullptr || drive->volumes.size() < 2) return;
    // Wraps round: with three volumes, `current` 0 announces 2 of 3, and `current` 2 gives (2 + 1)
    // % 3 = 0, shown as 1 of 3. The drive is only read here; wait_for_diskette calls media_change
    // after the key.
    const std::size_t next = (drive->current + 1) % drive->volumes.size();
    show_hint(machine, "a key puts the next volume in " + std::string{letter, ':'} + ", " + std::to_string(next + 1) +
                        " of " + std::to_string(drive->volumes.size()) + ": " + drive->volumes[next]);
}

}  // namespace kor
