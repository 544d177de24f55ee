#include "common/diskette_wait.h"

#include "common/hints.h"
#include "common/keyboard.h"
#include "common/message_ids.h"
#include "platform/dos/dos_files.h"

namespace kor {

bool wait_for_diskette(const Console& console, std::string_view drive) {
    if (!drive.empty()) hint_next_volume(*console.machine, drive[0]);
    // Nothing of the drives stays open while the user changes the medium: a
    // real drive (or the image behind a loop device) can then be changed.
    release_media(*console.machine);
    if (wait_for_key(console) == key_escape) {
        new_line(console);
        msg_line(console, msg_cancelled);
        return false;
    }
    // The only way the program learns of a new medium.
    if (!drive.empty()) media_change(*console.machine, drive[0]);
    return true;
}

}  // namespace kor
