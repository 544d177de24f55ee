#include "appxfer/transfer.h"

#include <string>

#include "appxfer/application_copy.h"
#include "appxfer/tape_script.h"
#include "platform/dos_files.h"

namespace kor::appxfer {

int transfer_frame(RunState& state, TransferWork work) {
    Host& host = *state.console.host;
    // 13 is what making an existing directory gives; other failures show up
    // as the copy's own errors.
    if (dir_make(host, state.target_dir) == 13) state.target_existed = true;
    state.source_bill = state.source_dir + "\\" + state.source_name + "._bm";
    state.target_bill = state.target_dir + "\\" + state.target_name + "._bm";
    int result = work(state);
    if (state.missing_count != 0) msg_line(state.console, 2611, {std::to_string(state.missing_count)});
    dir_remove(host, state.target_dir);  // deliberately ignored: fails while the directory holds files
    return result;
}

int run_transfer(RunState& state) {
    return transfer_frame(state, state.tape_mode ? write_tape_script : copy_application);
}

}  // namespace kor::appxfer
