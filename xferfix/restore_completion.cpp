#include "xferfix/restore_completion.h"

#include "app/bill_faults.h"
#include "bill/bill_rewrite.h"
#include "bill/locator.h"
#include "common/catalogue_a_ids.h"
#include "common/copy_engine.h"
#include "common/hints.h"
#include "common/safe_replace.h"
#include "common/path_parts.h"
#include "common/program_end.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"

namespace kor::xferfix {

namespace {

constexpr int copy_source_missing = 2;

// Copies the restored bill to the staging copy, forced to the medium: a
// rewrite that refuses the bill leaves it as the copy that takes the target
// bill's place. 0, or 1 after the failure has been shown (no staging copy
// left).
int make_staging_copy(const Console& console, const std::string& staging, const std::string& restored) {
    // Made afresh: a staging copy left by an earlier run that was stopped is
    // its own, never a file of the application's; a link there is refused.
    int host_error = 0;
    int rc = stage_copy(*console.machine, staging, restored, &host_error);
    if (rc == 0) return 0;
    if (rc == copy_source_missing) rc = cat_a::msg_cannot_open_bill;
    msg_line(console, rc, {restored});
    hint_target_failed(*console.machine, staging, host_error);
    return 1;
}

// One rename puts the staging copy in place: at every moment the directory
// holds the restored bill and either the old target bill or the staging
// copy, whole. Only then does the restored bill go. 0, or 1 after the rename's
// error has been shown (the staging copy removed, both bills as they were).
int put_in_place(const Console& console, const std::string& staging, const std::string& restored,
                 std::string_view target_bill) {
    DosMachine& machine = *console.machine;
    int rc = put_staged_copy(machine, staging, target_bill).rc;
    if (rc != 0) {
        msg_line(console, rc);
        return 1;
    }
    file_delete(machine, restored);  // a restored bill left behind does no harm: it is not the bill
    // The removal reaches the medium too before the run reports success.
    if (rc = sync_medium_of(machine, restored); rc != 0) {
        msg_line(console, rc);
        return 1;
    }
    return 0;
}

// Rewrites the staging copy for the target bill's place; 0, or 1 after a
// refusal that has been shown, naming the bill the user knows rather than
// its staging copy. Ends the program with status 1 on a bill fault and on
// an overflow (2828 naming the application directory; the staging copy is
// left byte for byte as it was copied).
int rewrite_staging_copy(const Console& console, const std::string& staging, std::string_view target_bill,
                         bool* began_writing) {
    int rc = 0;
    try {
        rc = bill::rewrite_bill(*console.machine, staging, target_bill, bill::RewritePolicy::in_place, began_writing);
    } catch (const bill::BillFault& fault) {
        app::end_on_bill_fault(console, fault);
    }
    if (rc == 0) return 0;
    if (rc == bill::rewrite_overflow) {
        msg_line(console, rc, {bill::bill_directory(target_bill)});
        throw ProgramEnd{1};
    }
    if (rc == bill::rewrite_no_memory) {
        msg_line(console, rc);
    } else {
        msg_line(console, rc, {target_bill});
    }
    return 1;
}

// Rewrites the staging copy and puts it in place. A bill the rewrite refuses
// before writing (wrong signature, corrupt, too long a path, cut short)
// still becomes the target bill exactly as restored, the restored bill
// deleted: the bill then lies where the user looks for it, as the restore
// always left it. A rewrite that failed once it had begun writing may have
// left a half-patched copy: that goes, and both bills stay as they were.
int rewrite_and_place(const Console& console, const std::string& staging, const std::string& restored,
                      std::string_view target_bill) {
    DosMachine& machine = *console.machine;
    bool began_writing = false;
    int rewritten = 0;
    try {
        rewritten = rewrite_staging_copy(console, staging, target_bill, &began_writing);
    } catch (const ProgramEnd& end) {
        // The program ends with the rewrite's own message either way.
        if (began_writing || end.signal != 0) {
            file_delete(machine, staging);  // deliberately ignored
        } else {
            put_in_place(console, staging, restored, target_bill);
        }
        throw;
    }
    if (began_writing && rewritten != 0) {
        file_delete(machine, staging);  // deliberately ignored: the rewrite's failure has been shown
        return 1;
    }
    const int placed = put_in_place(console, staging, restored, target_bill);
    return rewritten != 0 ? 1 : placed;
}

}  // namespace

std::string restored_bill_path(std::string_view source_bill, std::string_view target_bill) {
    const PathParts source = split_path(source_bill);
    const PathParts target = split_path(target_bill);
    return target.drive + target.dir + source.name + ".!";
}

std::string staging_bill_path(std::string_view target_bill) {
    const PathParts target = split_path(target_bill);
    return target.drive + target.dir + target.name + ".!!";
}

int complete_restore(const Console& console, std::string_view source_bill, std::string_view target_bill) {
    DosMachine& machine = *console.machine;
    const std::string restored = restored_bill_path(source_bill, target_bill);
    const std::string staging = staging_bill_path(target_bill);
    const std::string directory = bill::bill_directory(target_bill);
    DosLock lock;
    const int locked = lock_path(machine, directory, &lock);
    if (locked == lock_busy) {
        msg_line(console, cat_a::msg_application_in_use, {directory});
        return 1;
    }
    // A directory that is not there fails the copy below with its own
    // error; any other failure to lock it must not let the run go on
    // unlocked beside another one.
    if (locked != 0 && !lock_target_missing(locked)) {
        msg_line(console, locked);
        return 1;
    }
    // The restored bill is copied onto the target bill: one file under both
    // names (a link, a hard link, another spelling) is a copy onto itself,
    // refused as the copy engine refuses it, both left as they are.
    if (same_file(machine, target_bill, restored)) {
        msg_line(console, copy_same_file, {restored});
        return 1;
    }
    if (make_staging_copy(console, staging, restored) != 0) return 1;
    return rewrite_and_place(console, staging, restored, target_bill);
}

}  // namespace kor::xferfix
