// The tape preparation: writes the command script that restores the
// application from tape with the tape utility and then runs xferfix, and the
// response file that tells the utility what to restore. Nothing is run here.
//
// Script: c:\TAPE!.cmd in OS/2 protected mode, c:\TAPE!.bat otherwise; the
// response file: c:\TAPE!.rpf. Both are text files (CR LF line ends) and
// replace those of an earlier run.
#pragma once

#include <cstddef>
#include <string>

#include "appxfer/run_state.h"

namespace kor::appxfer {

// The tape command is built in a buffer of this size, its NUL included.
constexpr std::size_t tape_command_capacity = 80;

// The tape command: "BAKCART RESTORE /w 1 /o 0 /m 1 /b rhs /t " (OS2CART in
// OS/2 protected mode), target_dir, " /f c:\TAPE!.rpf". Empty when it would
// not fit the command buffer.
std::string tape_command(const RunState& state);

// Writes the script, then the response file. 0 when both were written; 1
// after a failure, which has been shown: 2627 (script not created), 2626
// (response file not created), 2828 (the command would not fit), 2616 (a
// name holding a character that the script's command processor or the
// response line would take as syntax: a double quote, and in OS/2 protected
// mode & and ^ too), or the error number of a failed write, after which the
// half-written file is deleted.
int write_tape_script(RunState& state);

// Writes the response file alone: 0 or 1, as above.
int write_tape_response(RunState& state);

}  // namespace kor::appxfer
