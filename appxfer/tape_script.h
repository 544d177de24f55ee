// The tape preparation: writes the command script that restores the
// application from tape and then runs xferfix, and its response file.
#pragma once

#include "appxfer/run_state.h"

namespace kor::appxfer {

// 0 when the script and the response file were written; 1 after a failure,
// which has been reported.
int write_tape_script(RunState& state);

}  // namespace kor::appxfer
