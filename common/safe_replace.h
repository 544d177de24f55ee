// Replacing a file others depend on (CONFIG.SYS, its backup, a bill) so that
// at every moment it is either its old self or the whole new version: the
// new version is staged beside it on the same medium, forced there, renamed
// over it in one step, and the folder's entry forced to the medium too.
#pragma once

#include <functional>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

struct Replacement {
    int rc = 0;            // 0, or the number of the step that failed
    bool renamed = false;  // the rename was made: only the folder's sync failed
};

// Copies `source` to `staging`, made afresh (a regular file left there by an
// earlier run is removed first, anything else there refused with 2623), and
// forces the copy to the medium. 0, or copy_to_new_file's number with no
// staging copy left (the removal's own failure deliberately ignored).
// `host_error`, when given, receives the failed host call's own number
// (current_error), for a hint that says why the copy could not be made.
int stage_copy(DosMachine& machine, std::string_view staging, std::string_view source, int* host_error = nullptr);

// Renames the staged copy over `target` and syncs the folder that holds it.
// On a failed rename the staging copy is removed (the removal's failure
// deliberately ignored); after a failed sync there is no staging copy left
// to remove.
Replacement put_staged_copy(DosMachine& machine, std::string_view staging, std::string_view target);

// stage_copy, then `ready` when given (0 to go on; any other number stops
// the replacement, the staging copy removed, and is returned), then
// put_staged_copy. Nothing is shown: the caller that knows the file does.
Replacement replace_file_safely(DosMachine& machine, std::string_view target, std::string_view source,
                                std::string_view staging, const std::function<int()>& ready = {});

}  // namespace kor
