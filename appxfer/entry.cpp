/*
 * Prints the notice, settles the source name and then the target name, and hands over to the
 * transfer. One RunState carries everything between the steps: the current drive and machine mode
 * go in first, the name checks fill in the drives and paths, and the transfer runs on the result.
 * The source goes first because a target given as a bare drive takes the source's name.
 */
#include "appxfer/entry.h"

#include "appxfer/name_checks.h"
#include "appxfer/transfer.h"
#include "common/catalogue_a_ids.h"
#include "common/drive_checks.h"
#include "common/keyboard.h"
#include "platform/dos/dos_files.h"

namespace kor::appxfer {

namespace {

// The capacity counts one place more than the characters accepted: 63 characters of name give 64.
constexpr std::uint8_t name_capacity = max_name_length + 1;

using NameCheck = int (*)(RunState& state, std::string& text);

void print_start_notice(const Console& console) {
    console.machine->host.out(
        "KOR Application Transfer\n"
        "Saves or restores one KOR application between drives.\n"
        "Source: an application directory on a drive, or TAPE: and a name.\n"
        "Target: a drive, optionally followed by a new application name.\n"
        "Press Escape at a prompt to cancel.\n");
}

std::string drive_of_working_dir(DosMachine& machine) {
    std::string dos_path;
    if (current_directory(machine, &dos_path) && dos_path.size() >= 2 && dos_path[1] == ':') {
        return dos_path.substr(0, 2);
    }
    return std::string{current_drive(machine), ':'};
}

// Asks until the name passes: a refusal has shown a blank line and its
// message; one more blank line, then the prompt again.
void ask_name(RunState& state, int prompt, NameCheck check) {
    new_line(state.console);
    LineBuffer buffer;
    buffer.capacity = name_capacity;
    for (;;) {
        msg_out(state.console, prompt);
        read_line(state.console, buffer);
        std::string text = buffer.text;
        if (check(state, text) == 0) return;
        new_line(state.console);
    }
}

// A name from the command line gets one chance. One longer than a prompt
// accepts is cut where the prompt would have stopped taking characters.
bool take_name(RunState& state, std::string text, NameCheck check) {
    // The guard matters: resize would pad a shorter name with null characters.
    if (text.size() > max_name_length) text.resize(max_name_length);
    return check(state, text) == 0;
}

bool get_name(RunState& state, const std::vector<std::string>& args, std::size_t index, int prompt,
              NameCheck check) {
    // An empty argument still counts as given and goes to the check, not to a prompt.
    if (args.size() <= index) {
        ask_name(state, prompt, check);
        return true;
    }
    return take_name(state, args[index], check);
}

}  // namespace

int run_appxfer(RunState& state, const std::vector<std::string>& args) {
    DosMachine& machine = *state.console.machine;
    print_start_notice(state.console);
    state.current_drive = drive_of_working_dir(machine);
    state.os_mode = machine_mode(machine);
    if (!get_name(state, args, 0, cat_a::msg_ask_source_application, check_source_name)) return 1;
    if (!get_name(state, args, 1, cat_a::msg_ask_target_application, check_target_name)) return 1;
    // Needs source_drive, which is known once the source name has passed.
    state.source_removable = spec_is_removable(machine, state.source_drive);
    int result = state.tape_mode ? run_transfer(state)
                                 : run_timed(state.console, [&state] { return run_transfer(state); });
    return result == 0 && state.tape_mode ? 0 : 1;
}

}  // namespace kor::appxfer
