/*
 * Turns the command line into complete settings and then runs the installation under the run
 * timer. The start name sets the mode and the default drives, and an argument or an answer may
 * replace the target. The definition file is read next, as in copyoff mode it supplies both drive
 * letters, and only then are the drives tested for being removable and large. A failure on the way
 * prints its message before ProgramEnd is thrown, and the installation is then not reached.
 */
#include "storykit/startup.h"

#include "common/ascii.h"
#include "common/catalogue_b_ids.h"
#include "common/drive_checks.h"
#include "common/keyboard.h"
#include "common/program_end.h"
#include "platform/dos/dos_files.h"
#include "storykit/definition_file.h"
#include "storykit/installation.h"

namespace kor::storykit {

namespace {

// strnicmp over at most n characters: the shorter text ends at its end.
bool equal_nocase_prefix(std::string_view a, std::string_view b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char ca = i < a.size() ? a[i] : '\0';
        char cb = i < b.size() ? b[i] : '\0';
        if (lower_ascii(ca) != lower_ascii(cb)) return false;
        // Both texts end here, as the two characters were just found equal. INST against INSTALL
        // over five characters does not get this far: its end meets an A in the fifth place.
        if (ca == '\0') return true;
    }
    return true;
}

// The size test makes this a full match, so copyoff2 is not taken for copyoff but goes on as a
// drive argument.
bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && equal_nocase_prefix(a, b, a.size());
}

[[noreturn]] void end_program() { throw ProgramEnd{1}; }

// check_drive also brings the text into drive form, d becoming D:, so it works on a copy, and that
// copy goes into the message and the setting. Its non-zero result doubles as the message number.
void take_drive_argument(Installer& installer, const std::string& argument) {
    const Console& console = installer.console;
    std::string spec = argument;
    int rc = check_drive(*console.machine, spec);
    if (rc != 0) {
        new_line(console);
        msg_line(console, rc, {spec});
        end_program();
    }
    installer.settings.target_drive = spec;
}

// Asks until a usable drive is given. A blank answer keeps the default that start_up has put into
// target_drive.
void ask_target_drive(Installer& installer) {
    const Console& console = installer.console;
    Settings& settings = installer.settings;
    for (;;) {
        msg_out(console, cat_b::msg_ask_target_drive, {settings.target_drive});
        LineBuffer answer;
        // Room for two leaves one typed character, so dx is read as d.
        answer.capacity = 2;
        read_line(console, answer);
        std::string typed = answer.text;
        trim_blanks(typed);
        if (typed.empty()) return;
        std::string spec{typed[0], ':'};
        int rc = check_drive(*console.machine, spec);
        if (rc == 0) {
            // The typed letter keeps its case: d gives d:.
            settings.target_drive = std::string{typed[0], ':'};
            return;
        }
        new_line(console);
        msg_line(console, rc, {spec});
        new_line(console);
    }
}

// The limit itself is not large: 2200000 bytes gives false and 2200001 true. On failure the
// message is already shown and *is_large is left as it was.
bool classify_drive(const Console& console, const std::string& drive, bool* is_large) {
    std::uint32_t total = 0;
    int rc = drive_total_bytes(*console.machine, drive, &total);
    if (rc != 0) {
        msg_line(console, rc, {drive});
        return false;
    }
    *is_large = total > large_drive_bytes;
    return true;
}

}  // namespace

bool is_install_name(std::string_view argv0) {
    // Needs a name of its own because a view in the loop points into it.
    const std::string own_start = std::string(argv0.substr(0, 2)) + "INSTALL";
    for (std::string_view candidate : {std::string_view(own_start), std::string_view("a:INSTALL"),
                                       std::string_view("a:\\INSTALL"), std::string_view("INSTALL")}) {
        if (equal_nocase_prefix(argv0, candidate, 5)) return true;
    }
    return false;
}

void start_up(Installer& installer, const std::vector<std::string>& args) {
    const Console& console = installer.console;
    DosMachine& machine = *console.machine;
    Settings& settings = installer.settings;

    machine.host.out(std::string(start_notice));
    bool has_argument = args.size() > 1;
    settings.copyoff_mode = has_argument && equal_nocase(args[1], "copyoff");
    if (!settings.copyoff_mode) {
        if (!args.empty() && is_install_name(dos_argv0(machine, args[0]))) {
            settings.install_mode = true;
            settings.source_drive = "A:";
            settings.target_drive = "C:";
        } else {
            // source_drive stays empty here. It is filled while the definition file is read, which
            // must therefore come before the drive tests below.
            settings.target_drive = "A:";
        }
        new_line(console);
        if (has_argument) {
            take_drive_argument(installer, args[1]);
        } else {
            ask_target_drive(installer);
        }
    }
    if (!read_definition_file(installer)) end_program();
    settings.source_removable = spec_is_removable(machine, settings.source_drive);
    settings.target_removable = spec_is_removable(machine, settings.target_drive);
    if (!classify_drive(console, settings.source_drive, &settings.source_is_large)) end_program();
    if (!classify_drive(console, settings.target_drive, &settings.target_is_large)) end_program();
}

int run_storykit(Installer& installer, const std::vector<std::string>& args) {
    start_up(installer, args);
    int result = run_timed(installer.console, [&installer] { return run_installation(installer); });
    return result == 0 ? 0 : 1;
}

}  // namespace kor::storykit
