/*
 * Turns an installation bill into file copies and screen messages. read_bill drives it: it takes
 * one line at a time, expands tabs so that the fixed columns hold, sorts the line by its kind and
 * hands a parsed file line to select_bill_line. That function asks bill_line_selected whether the
 * settings want the file, then passes the built source path to install_file. A false result ends
 * the run at once, while a passed-over line counts as success. Nothing is kept here between lines;
 * settings and console come from the Installer.
 */
#include "storykit/install_bill.h"

#include "common/ascii.h"
#include "common/catalogue_b_ids.h"
#include "common/keyboard.h"
#include "storykit/installation.h"
#include "storykit/text_helpers.h"

namespace kor::storykit {

namespace {

// Fields are cut out independently and may overlap: a directory of more than 13 characters runs
// past column 17, and its tail is then read as the name too.
constexpr std::size_t code_column = 2;
constexpr std::size_t directory_column = 4;
constexpr std::size_t name_column = 17;
constexpr std::size_t extension_column = 26;
constexpr std::size_t directory_width = 37;
constexpr std::size_t name_width = 8;
constexpr std::size_t extension_width = 3;
constexpr std::size_t message_width = 79;

// The field at `column`, up to white space or the end of the line, at most
// `width` characters.
std::string field_at(std::string_view line, std::size_t column, std::size_t width) {
    if (column >= line.size()) return {};
    std::size_t end = column;
    while (end < line.size() && end - column < width && !is_white_space(line[end])) ++end;
    return std::string(line.substr(column, end - column));
}

bool names_file(const BillLine& line, std::string_view name, std::string_view extension) {
    // A prefix match on the name, an exact one on the extension: SNDLIBAX.DLL counts as
    // SNDLIBA.DLL. Eight-letter names match exactly, since parse_bill_line cuts names to 8.
    return line.name.compare(0, name.size(), name) == 0 && line.extension == extension;
}

bool code_option_on(const Settings& s, char code) {
    switch (code) {
        // Code 9 passes here because audio_file_passed_over holds its option tests.
        case 'P': case '9': return true;
        case '1': return s.code1_option;
        case '2': return s.code2_option;
        case '3': return s.code3_option;
        case '4': return s.code4_option;
        case '5': return s.code5_option;
        case '6': return s.code6_option;
        case '7': return s.code7_option;
        case '8': return s.code8_option;
        case 'W': case 'Y': return s.media_wanted;
        default: return false;
    }
}

// Must list the same codes as code_option_on: a code added to one alone is still not selected.
bool known_code(char code) { return code == 'P' || (code >= '1' && code <= '9') || code == 'W' || code == 'Y'; }

bool audio_file_passed_over(const Settings& s, const BillLine& line) {
    if (!s.audio_option) return true;
    // With audio on, code 1 on and code 2 off, SNDLIBB.DLL is installed and SNDLIBA.DLL is not.
    if (!s.code2_option && (names_file(line, "SNDDRV_A", "SYS") || names_file(line, "SNDDRV_B", "SYS") ||
                            names_file(line, "SNDLIBA", "DLL") || names_file(line, "SNDCODE", "DSP"))) {
        return true;
    }
    return !s.code1_option && names_file(line, "SNDLIBB", "DLL");
}

}  // namespace

BillLineKind bill_line_kind(std::string_view line) {
    if (!line.empty()) {
        if (line[0] == '#') return BillLineKind::comment;
        if (line[0] == 'M') return BillLineKind::message;
        if (line[0] == 'H') return BillLineKind::h_line;
    }
    for (char c : line) {
        if (!is_white_space(c)) return BillLineKind::file;
    }
    return BillLineKind::blank;
}

BillLine parse_bill_line(std::string_view line) {
    BillLine parsed;
    if (code_column < line.size()) parsed.code = line[code_column];
    parsed.directory = field_at(line, directory_column, directory_width);
    parsed.name = field_at(line, name_column, name_width);
    parsed.extension = field_at(line, extension_column, extension_width);
    return parsed;
}

bool bill_line_selected(const Settings& settings, const BillLine& line) {
    if (!known_code(line.code)) return false;
    if (!code_option_on(settings, line.code)) return false;
    if (settings.install_mode && starts_with_no_case(line.directory, "copy.!a")) return false;
    if (line.code == '9' && audio_file_passed_over(settings, line)) return false;
    return true;
}

std::string bill_source_path(const Settings& settings, const BillLine& line) {
    std::string path;
    if (!settings.source_drive.empty()) path.push_back(settings.source_drive[0]);
    path += ":\\";
    // Any nonzero target_removable counts as on, -1 included.
    bool media_from_mmedia = settings.media_wanted && settings.target_removable != 0;
    if (media_from_mmedia && line.code == 'Y') {
        path += "MMEDIA\\DLL";
    } else if (media_from_mmedia && line.code == 'W') {
        path += "MMEDIA";
    } else {
        path += line.directory;
    }
    return path + "\\" + line.name + "." + line.extension;
}

void show_bill_message(const Console& console, std::string_view line) {
    // substr throws when its start lies past the end, as it would for a bare "M".
    std::string_view text = line.size() > 2 ? line.substr(2) : std::string_view();
    // The line end counts towards the 79: 78 characters keep theirs, 79 or more lose it and show
    // one line break fewer.
    if (text.size() > message_width) text = text.substr(0, message_width);
    // Bill text is shown as it stands, never as a format, and on a terminal
    // with its control bytes marked: a bill must not steer the screen.
    new_line(console);
    console.machine->host.out(shown_data_line(console.machine->host, text));
    new_line(console);
}

bool select_bill_line(Installer& installer, const BillLine& line) {
    const Settings& settings = installer.settings;
    if (!bill_line_selected(settings, line)) return true;
    if ((line.code == 'W' || line.code == 'Y') && settings.media_wanted && !prepare_media_dirs(installer)) {
        return false;
    }
    return install_file(installer, bill_source_path(settings, line), line);
}

bool read_bill(Installer& installer, DosFile& bill) {
    const Console& console = installer.console;
    for (;;) {
        std::string raw;
        if (int rc = file_gets(bill, bill_line_buffer, &raw); rc != 0) {
            // A bill that cannot be read to its end is not a completed one.
            new_line(console);
            msg_line(console, rc);
            return false;
        }
        // A blank line still holds its line end, so an empty string means the end of the bill.
        if (raw.empty()) return true;
        std::string line = expand_tabs(raw);
        switch (bill_line_kind(line)) {
            case BillLineKind::message:
                show_bill_message(console, line);
                break;
            case BillLineKind::file:
                // Returns before the poll, so a key typed by then stays in the queue.
                if (!select_bill_line(installer, parse_bill_line(line))) return false;
                break;
            default:
                break;
        }
        // Runs after passed-over lines too, and after the last one: an Escape there still gives
        // false although that line's file is already copied.
        if (poll_escape(console)) {
            new_line(console);
            msg_line(console, msg_cancelled);
            return false;
        }
    }
}

}  // namespace kor::storykit
