#include "appxfer/application_copy.h"

#include "app/bill_faults.h"
#include "appxfer/listed_files.h"
#include "appxfer/volumes.h"
#include "bill/bill_rewrite.h"
#include "bill/bill_walk.h"
#include "bill/locator.h"
#include "bill/saved_form.h"
#include "common/ascii.h"
#include "common/copy_engine.h"
#include "common/hints.h"
#include "common/program_end.h"
#include "platform/dos/dos_files.h"

namespace kor::appxfer {

namespace {

// Shows the message of a failed platform or copy call; false on failure.
bool succeeded(RunState& state, int rc) {
    if (rc != 0) msg_line(state.console, rc);
    return rc == 0;
}

// The bill is copied into the target directory under the source's name (in
// the form found), then given the target's name.
bool copy_bill_to_target(RunState& state) {
    DosMachine& machine = *state.console.machine;
    Presence bill = look_up(state, state.source_bill);
    if (bill == Presence::failed) return false;
    if (bill == Presence::absent) {
        bill::to_saved_form(state.source_bill);
        bill::to_saved_form(state.target_bill);
        state.bill_extension = ".!bm";
    }
    state.current_file = state.source_bill;
    std::string path = state.source_bill;
    if (copy_listed_file(state, path) != 0) return false;
    const std::string copy = state.target_dir + "\\" + state.source_name + state.bill_extension;
    if (equal_no_case(copy, state.target_bill)) return true;
    file_delete(machine, state.target_bill);  // deliberately ignored: usually there is none
    return succeeded(state, file_rename(machine, copy, state.target_bill));
}

// The copy engine's failures show the current error number, the one the
// failed host call left (13 for a folder in the way), not the engine's own
// result; false on failure.
// `made_afresh`: the target is a temporary file, nothing planted at its
// name is written through.
bool copied(RunState& state, std::string_view target, std::string_view source, bool made_afresh = false) {
    CopyRun run;
    const int rc = made_afresh ? copy_to_new_file(*state.console.machine, target, source, &run)
                               : copy_file(*state.console.machine, target, source, &run);
    if (rc == 0) return true;
    const int error = current_error(rc, run);
    msg_line(state.console, error);
    hint_target_failed(*state.console.machine, target, error);
    return false;
}

// A locator that does not fit abandons the transfer: the temporary copy,
// the target's VOLUME marker and the target application directory (when
// empty) go, 2828 names that directory, and the program ends with status 1.
[[noreturn]] void end_on_overflow(RunState& state) {
    DosMachine& machine = *state.console.machine;
    // Failures of this clean-up are deliberately ignored: the transfer is
    // abandoned either way, and a non-empty directory is meant to stay.
    file_delete(machine, state.temp_bill);
    // The target application directory is the one the bill is to record:
    // the temporary name plus "ap" would miss a "_NAME" directory that has
    // no extension.
    std::string directory = bill::bill_directory(state.target_bill);
    if (directory.empty() || directory.back() == ':') directory = app::directory_of_temp_bill(state.temp_bill);
    file_delete(machine, directory + "\\VOLUME");
    dir_remove(machine, directory);
    msg_line(state.console, bill::rewrite_overflow, {directory});
    throw ProgramEnd{1};
}

// Rewrites the temporary copy for the target's place; false after a refusal
// that has been shown. Ends the program on an overflow and on a bill fault.
bool rewrite_temp_bill(RunState& state) {
    int rc = 0;
    try {
        rc = bill::rewrite_bill(*state.console.machine, state.temp_bill, state.target_bill,
                                bill::RewritePolicy::disk_transfer);
    } catch (const bill::BillFault& fault) {
        app::end_on_bill_fault(state.console, fault);
    }
    if (rc == bill::rewrite_overflow) end_on_overflow(state);
    if (rc == 0) return true;
    if (rc == bill::rewrite_no_memory) {
        msg_line(state.console, rc);
    } else {
        msg_line(state.console, rc, {state.temp_bill});
    }
    return false;
}

// The rewrite is made on a temporary copy in the target drive's root, whose
// name gives the locator, and the result replaces the target bill. The
// temporary copy never outlives this function, also when a fatal bill error
// or a signal ends the program from inside it.
bool rewrite_target_bill(RunState& state) {
    DosMachine& machine = *state.console.machine;
    state.temp_bill = temp_bill_name(state.target_dir);
    if (!copied(state, state.temp_bill, state.source_bill, true)) {
        // A copy whose stamp could not be set keeps its data.
        file_delete(machine, state.temp_bill);  // deliberately ignored: the failure has been shown
        return false;
    }
    bool done = false;
    try {
        done = rewrite_temp_bill(state) && copied(state, state.target_bill, state.temp_bill);
    } catch (const ProgramEnd&) {
        file_delete(machine, state.temp_bill);  // deliberately ignored: the program ends with its own message
        throw;
    }
    if (!done) {
        file_delete(machine, state.temp_bill);  // deliberately ignored: the failure has been shown
        return false;
    }
    return succeeded(state, file_delete(machine, state.temp_bill));
}

// The target bill, as rewritten, is what the walk reads.
bool open_target_bill(RunState& state, bill::BillFile* bill) {
    int rc = 0;
    try {
        rc = bill::open_bill(*state.console.machine, state.target_bill, bill::BillAccess::read, {}, bill);
    } catch (const bill::BillFault& fault) {
        app::end_on_bill_fault(state.console, fault);
    }
    if (rc == 0) return true;
    new_line(state.console);
    msg_line(state.console, rc, {state.target_bill});
    return false;
}

}  // namespace

int walk_lists(RunState& state, bill::BillFile& bill) {
    // The listed files of a volume are one operation: an image is locked and
    // checked once for all of them, not once a file. Every wait for the user
    // and every start of the command processor lets go of it in between.
    FileOperation operation(*state.console.machine);
    int rc = 0;
    try {
        rc = bill::walk_bill(state.console.machine->host, bill,
                                 [&state](const bill::ListRecord& record) { return copy_record_files(state, record); });
    } catch (const bill::BillFault& fault) {
        app::end_on_bill_fault(state.console, fault);
    }
    file_close(bill.file);
    return rc == 0 ? 0 : 1;
}

int copy_application(RunState& state) {
    if (check_volume_marker(state, state.source_dir, 1) != MarkerCheck::matches) return 1;
    if (!copy_bill_to_target(state)) return 1;
    if (!rewrite_target_bill(state)) return 1;
    bill::BillFile bill;
    if (!open_target_bill(state, &bill)) return 1;
    if (walk_lists(state, bill) != 0) return 1;
    return finish_volume_set(state) == 0 ? 0 : 1;
}

}  // namespace kor::appxfer
