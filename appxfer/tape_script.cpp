// PLACEHOLDER until the tape script writer lands: it writes nothing and
// reports failure, so that no run can pass for a tape preparation.
#include "appxfer/tape_script.h"

namespace kor::appxfer {

int write_tape_script(RunState& state) {
    msg_line(state.console, 2817);
    return 1;
}

}  // namespace kor::appxfer
