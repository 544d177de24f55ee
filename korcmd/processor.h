// korcmd /c COMMAND-LINE: the command processor's run after start-up.
#pragma once

#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korcmd {

// `args` are the program's arguments after argument 0. Runs the copy command
// of "/c" and the rest of the arguments joined by blanks, its lines going
// to standard output or to the redirection's file (text: CR LF line ends).
// Returns 0 when a copy was run (whatever its outcome: the count line
// tells), 1 with "Bad command or file name" for anything else, 1 without
// copying when the redirection's file cannot be made ("File creation error -
// FILE"), 1 after the copy when its lines could not be written to that file
// or it could not be closed ("File write error - FILE" on standard error),
// and 1 without copying when it is the
// copy's own source or target ("Cannot redirect onto the file being copied
// - FILE"), which the redirection would empty.
int run_processor(DosMachine& machine, const std::vector<std::string>& args);

}  // namespace kor::korcmd
