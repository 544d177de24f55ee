/*
 * Turns the first line of the definition file into installer settings. The reader picks the source
 * drive, opens the file there and hands the line to the parser, which walks a table of columns and
 * flags.
 */
#include "storykit/definition_file.h"

#include <string>

#include "common/catalogue_b_ids.h"
#include "platform/dos/dos_files.h"

namespace kor::storykit {

namespace {

struct FlagColumn {
    std::size_t column;
    // A pointer to member, so one loop can set a different Settings flag for each column.
    bool Settings::*flag;
};

constexpr FlagColumn flag_columns[] = {
    {4, &Settings::code1_option},   {6, &Settings::code2_option},   {8, &Settings::audio_option},
    {10, &Settings::video_option},  {12, &Settings::serial_option}, {14, &Settings::code3_option},
    {16, &Settings::code4_option},  {18, &Settings::code5_option},  {20, &Settings::code6_option},
    {22, &Settings::code7_option},  {24, &Settings::code8_option},
};

void fail_with(const Console& console, int id, std::string_view argument = {}) {
    new_line(console);
    msg_line(console, id, {argument});
}

}  // namespace

void apply_selection_line(Settings& settings, std::string_view line) {
    if (settings.copyoff_mode) {
        // The line feed ends the line; it is no drive letter.
        std::string_view letters = line.substr(0, line.find('\n'));
        // Only the letter is replaced; the colon stays from the drive set before the call, so "C:"
        // with letter D becomes "D:".
        if (!letters.empty() && !settings.source_drive.empty()) settings.source_drive[0] = letters[0];
        settings.target_drive = letters.size() > 2 ? std::string{letters[2], ':'} : std::string();
    }
    for (const FlagColumn& fc : flag_columns) {
        // With "C A 1 0 1 1 0", columns 4, 8 and 10 switch flags on; the length test skips columns
        // past the end.
        if (fc.column < line.size() && line[fc.column] == '1') settings.*fc.flag = true;
    }
    settings.media_wanted = settings.video_option || settings.serial_option;
}

bool read_definition_file(Installer& installer) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    Settings& settings = installer.settings;

    std::string cwd;
    if (!current_directory(machine, &cwd)) {
        fail_with(console, msg_copy_failed);
        return false;
    }
    // Must precede the open, which uses this drive; a copyoff letter from the line replaces it
    // only afterwards.
    settings.source_drive = cwd.substr(0, 2);
    if (settings.install_mode) settings.source_drive = "A:";

    DosFile file;
    if (file_open(machine, settings.source_drive + "\\copy.!ap\\storykit.def", FileMode::read, false, &file) != 0) {
        fail_with(console, cat_b::msg_system_call_failed, "STORYKIT.DEF");
        return false;
    }
    std::string line;
    // A read error leaves nothing to select from, like an empty file.
    if (file_gets(file, definition_line_buffer, &line) != 0 || line.empty()) {
        fail_with(console, msg_copy_failed);
        return false;
    }
    apply_selection_line(settings, line);
    // The settings are already applied here, so a failed close returns false but leaves them
    // changed.
    if (file_close(file) != 0) {
        fail_with(console, cat_b::msg_system_call_failed, " fail closeing storykit.def");
        return false;
    }
    return true;
}

}  // namespace kor::storykit
