// PLACEHOLDER until the application copy lands: it copies nothing and
// reports the copy as failed, so that no run can pass for a transfer.
#include "appxfer/application_copy.h"

namespace kor::appxfer {

int copy_application(RunState& state) {
    msg_line(state.console, 2817);
    return 1;
}

}  // namespace kor::appxfer
