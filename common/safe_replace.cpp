#include "common/safe_replace.h"

#include "common/copy_engine.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"

namespace kor {

int stage_copy(DosMachine& machine, std::string_view staging, std::string_view source, int* host_error) {
    CopyRun run;
    run.sync = true;
    const int rc = copy_to_new_file(machine, staging, source, &run);
    if (host_error != nullptr) *host_error = current_error(rc, run);
    // A copy whose stamp could not be set keeps its data: it is still no
    // more than a staging copy.
    if (rc != 0) file_delete(machine, staging);  // deliberately ignored: the caller shows the failure
    return rc;
}

Replacement put_staged_copy(DosMachine& machine, std::string_view staging, std::string_view target) {
    Replacement done;
    done.rc = file_replace(machine, staging, target);
    if (done.rc != 0) {
        file_delete(machine, staging);  // deliberately ignored: the caller shows the failure
        return done;
    }
    done.renamed = true;
    done.rc = sync_directory_of(machine, target);
    return done;
}

Replacement replace_file_safely(DosMachine& machine, std::string_view target, std::string_view source,
                                std::string_view staging, const std::function<int()>& ready) {
    Replacement done;
    done.rc = stage_copy(machine, staging, source);
    if (done.rc != 0) return done;
    if (ready) {
        done.rc = ready();
        if (done.rc != 0) {
            file_delete(machine, staging);  // deliberately ignored: the caller shows why it stopped
            return done;
        }
    }
    return put_staged_copy(machine, staging, target);
}

}  // namespace kor
