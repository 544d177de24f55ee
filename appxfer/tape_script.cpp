#include "appxfer/tape_script.h"

#include <string_view>

#include "common/catalogue_a_ids.h"
#include "platform/dos/dos_files.h"

namespace kor::appxfer {

namespace {

constexpr std::string_view tape_command_start = "BAKCART RESTORE /w 1 /o 0 /m 1 /b rhs /t ";
constexpr std::string_view os2_utility = "OS2";
constexpr std::string_view script_base = "c:\\TAPE!";
constexpr std::string_view response_path = "c:\\TAPE!.rpf";
constexpr std::string_view response_start = "/b /b rhs /q /s \"1:\\";
constexpr std::string_view response_end = "\\*.*\"";

// & and ^ are command syntax to OS/2's command processor, which runs the
// .cmd script; a double quote would end the quoted path of the response line
// in every mode. A name holding one of them would make the script restore to
// or run something else.
constexpr std::string_view os2_script_syntax = "&^\"";
constexpr std::string_view response_syntax = "\"";

std::string script_path(const RunState& state) {
    return std::string(script_base) + (state.os_mode == MachineMode::os2 ? ".cmd" : ".bat");
}

// Writes `text` as a new text file at `path`. 0, `open_failure` when the file
// cannot be created (nothing is shown), or the error number of a failed write
// or close (the partial file is deleted).
int write_text_file(RunState& state, std::string_view path, const std::string& text, int open_failure) {
    DosMachine& machine = *state.console.machine;
    DosFile file;
    if (file_open(machine, path, FileMode::write, true, &file) != 0) return open_failure;
    int rc = file_write(file, text);
    int close_rc = file_close(file);
    if (rc == 0) rc = close_rc;
    if (rc != 0) file_delete(machine, path);  // deliberately ignored: the write failure is what is shown
    return rc;
}

// 0, or 1 after the failure has been shown.
int report_write(RunState& state, int rc, int open_failure, std::string_view path) {
    if (rc == 0) return 0;
    if (rc == open_failure) {
        msg_line(state.console, rc, {path});
    } else {
        msg_line(state.console, rc);
    }
    return 1;
}

// The first of the names the files quote that holds syntax, or "".
std::string unsafe_name(const RunState& state) {
    std::string_view syntax = state.os_mode == MachineMode::os2 ? os2_script_syntax : response_syntax;
    for (const std::string* name : {&state.source_dir, &state.target_dir}) {
        if (name->find_first_of(syntax) != std::string::npos) return *name;
    }
    return {};
}

}  // namespace

std::string tape_command(const RunState& state) {
    std::string command(tape_command_start);
    if (state.os_mode == MachineMode::os2) command.replace(0, os2_utility.size(), os2_utility);
    command += state.target_dir;
    command += " /f ";
    command += response_path;
    if (command.size() >= tape_command_capacity) return {};
    return command;
}

int write_tape_script(RunState& state) {
    if (std::string name = unsafe_name(state); !name.empty()) {
        msg_line(state.console, cat_a::msg_bad_name_syntax, {name});
        return 1;
    }
    const std::string command = tape_command(state);
    if (command.empty()) {
        msg_line(state.console, cat_a::msg_target_path_too_long, {state.target_dir});
        return 1;
    }
    const std::string path = script_path(state);
    const std::string script = "@echo on\n" + command + "\n@echo off\ndel " + std::string(response_path) + "\nxferfix " +
                               state.source_bill + " " + state.target_bill + "\n";
    const int id = cat_a::msg_cannot_open_script;
    if (report_write(state, write_text_file(state, path, script, id), id, path) != 0) return 1;
    return write_tape_response(state);
}

int write_tape_response(RunState& state) {
    const std::string line =
        std::string(response_start) + state.source_name + std::string(response_end) + "\n";
    const int id = cat_a::msg_cannot_open_tape;
    return report_write(state, write_text_file(state, response_path, line, id), id, response_path);
}

}  // namespace kor::appxfer
