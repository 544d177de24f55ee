#include "korcmd/processor.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/messages.h"
#include "korcmd/command_line.h"
#include "korcmd/copy_command.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_path.h"

namespace kor::korcmd {

namespace {

bool is_run_switch(const std::string& arg) { return arg == "/c" || arg == "/C"; }

std::string joined(const std::vector<std::string>& args, std::size_t from) {
    std::string line;
    for (std::size_t i = from; i < args.size(); ++i) {
        if (i > from) line += ' ';
        line += args[i];
    }
    return line;
}

// Two paths below one volume's root that name one entry: the case of A-Z
// is no difference to a lookup.
bool same_place(const VolumePath& a, const VolumePath& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), equal_no_case);
}

// Whether the redirection's file is the copy's own source or target, which
// making the redirection would empty before the copy reads or writes it:
// by identity where both exist, by the place both names reach where
// neither exists yet ("copy A B >B" without a B).
bool redirection_onto_copy(DosMachine& machine, const CopyCommand& command) {
    const std::string target = copy_target(machine, command);
    if (same_file(machine, command.output, command.source)) return true;
    if (target.empty()) return false;
    if (same_file(machine, command.output, target)) return true;
    DosTarget output_place, target_place;
    return !file_exists(machine, command.output) && !file_exists(machine, target) &&
           resolve_dos_path(machine, command.output, &output_place) == 0 &&
           resolve_dos_path(machine, target, &target_place) == 0 && output_place.volume == target_place.volume &&
           same_place(output_place.path, target_place.path);
}

int bad_command(DosMachine& machine) {
    machine.host.out("Bad command or file name\n");
    return 1;
}

}  // namespace

int run_processor(DosMachine& machine, const std::vector<std::string>& args) {
    CopyCommand command;
    if (args.empty() || !is_run_switch(args[0]) || !parse_copy_command(joined(args, 1), &command)) {
        return bad_command(machine);
    }
    if (command.output.empty()) {
        machine.host.out(run_copy(machine, command, machine.host.out_is_terminal));
        return 0;
    }
    if (redirection_onto_copy(machine, command)) {
        machine.host.out("Cannot redirect onto the file being copied - " + shown_data(machine.host, command.output) +
                         "\n");
        return 1;
    }
    // The output's file is made before the command runs, as a redirection
    // is, and written as text: lines end in CR LF, as a DOS command
    // processor writes them.
    DosFile output;
    // A redirection file is made afresh: a link planted at its name is
    // never written through.
    if (file_open(machine, command.output, FileMode::write_new, true, &output) != 0) {
        machine.host.out("File creation error - " + shown_data(machine.host, command.output) + "\n");
        return 1;
    }
    const int written = file_write(output, run_copy(machine, command, false));
    const int closed = file_close(output);
    // Whoever reads the file takes a missing count line for no file copied,
    // but only a failed status tells it that the file is not the copy's
    // whole report. Told on standard error, for a person (control bytes
    // marked): the lines meant for the file went nowhere.
    if (written != 0 || closed != 0) {
        machine.host.err("File write error - " + with_control_bytes_marked(command.output) + "\n");
        return 1;
    }
    return 0;
}

}  // namespace kor::korcmd
