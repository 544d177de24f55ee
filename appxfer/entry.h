// The program's start-up: the start notice, the two names from the command
// line or from prompts, and the timed transfer.
#pragma once

#include <string>
#include <vector>

#include "appxfer/run_state.h"

namespace kor::appxfer {

// Runs appxfer with `args` (argv[1..]; beyond the second ignored) on the
// state's console. Returns the exit status: 0 only for a completed tape
// preparation, 1 otherwise (a completed disk transfer included). A cancel at
// a prompt ends by ProgramEnd{1} from read_line.
int run_appxfer(RunState& state, const std::vector<std::string>& args);

}  // namespace kor::appxfer
