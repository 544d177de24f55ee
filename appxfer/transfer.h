// The transfer frame: makes the target directory, names the two bills, runs
// the disk copy or the tape preparation, reports missing files and removes
// the target directory again when nothing landed in it.
#pragma once

#include "appxfer/run_state.h"

namespace kor::appxfer {

using TransferWork = int (*)(RunState& state);

// The frame around `work` (the step that copies or writes the tape script).
// Returns `work`'s result: 0 success, 1 failure (already reported). A disk
// transfer holds the advisory lock of the target directory throughout;
// when another run holds it, 2634 names the directory and the result is 1,
// with nothing done (the directory is left to that run).
int transfer_frame(RunState& state, TransferWork work);

// transfer_frame with write_tape_script in tape mode, copy_application otherwise.
int run_transfer(RunState& state);

}  // namespace kor::appxfer
