// The disk transfer: copies the bill of materials under the target's name,
// has the copy rewritten for its new place, and copies every file the bill
// marks as belonging to the application.
#pragma once

#include "appxfer/run_state.h"

namespace kor::appxfer {

// 0 on success; 1 after a failure, which has been reported.
int copy_application(RunState& state);

}  // namespace kor::appxfer
