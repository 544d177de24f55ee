// Running a command line through the command processor.
#pragma once

#include <string>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

// Runs COMSPEC (a host path, a bare name on PATH, or a DOS path) with "/c"
// and `command_line` as two arguments, falling back to our own korcmd beside
// the running program, then on PATH. Never goes through a shell. Returns the
// command processor's exit status, or -1 when none could be started.
int run_command_processor(DosMachine& machine, const std::string& command_line);

}  // namespace kor
