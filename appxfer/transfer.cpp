#include "appxfer/transfer.h"

#include <string>

#include "appxfer/application_copy.h"
#include "appxfer/tape_script.h"
#include "common/catalogue_a_ids.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"

namespace kor::appxfer {

int transfer_frame(RunState& state, TransferWork work) {
    DosMachine& machine = *state.console.machine;
    // 13 is what making an existing directory gives; other failures show up
    // as the copy's own errors.
    if (dir_make(machine, state.target_dir) == 13) state.target_existed = true;
    // A disk transfer holds the target directory's lock until it is done, so
    // that a second run onto the same target stops at once instead of mixing
    // its files and bill into this one's. A second run does not wait: a
    // script must never hang on a run it cannot see. A directory that is not
    // there shows its own error at the first copy; any other failure to lock
    // it is shown now, since going on unlocked could mix two runs' files.
    DosLock lock;
    const int locked = state.tape_mode ? 0 : lock_path(machine, state.target_dir, &lock);
    if (locked == lock_busy) {
        // The directory is the other run's: it is neither used nor removed.
        msg_line(state.console, cat_a::msg_application_in_use, {state.target_dir});
        return 1;
    }
    if (locked != 0 && !lock_target_missing(locked)) {
        msg_line(state.console, locked);
        dir_remove(machine, state.target_dir);  // deliberately ignored: fails while the directory holds files
        return 1;
    }
    state.source_bill = state.source_dir + "\\" + state.source_name + "._bm";
    state.target_bill = state.target_dir + "\\" + state.target_name + "._bm";
    int result = work(state);
    // What was copied reaches the medium before the run reports its end
    // (on an image: the whole image once; the copies themselves are not
    // forced one by one).
    if (result == 0 && !state.tape_mode) {
        if (int rc = sync_medium_of(machine, state.target_bill)) {
            msg_line(state.console, rc);
            result = 1;
        }
    }
    if (state.missing_count != 0) {
        msg_line(state.console, cat_a::msg_files_not_found, {std::to_string(state.missing_count)});
    }
    dir_remove(machine, state.target_dir);  // deliberately ignored: fails while the directory holds files
    return result;
}

int run_transfer(RunState& state) {
    return transfer_frame(state, state.tape_mode ? write_tape_script : copy_application);
}

}  // namespace kor::appxfer
