// Message ids that both catalogues hold for the same event, each with its
// own wording (common/catalogue_a_ids.h and common/catalogue_b_ids.h hold
// the ids whose texts belong to one catalogue). Code shared by the programs
// shows these; the program's catalogue picks the text.
#pragma once

#include "platform/core/errors.h"

namespace kor {

constexpr int msg_press_any_key = 2811;          // "Press any key to continue."
constexpr int msg_copying = 2814;                // "  Copy   %-28s to %s"
constexpr int msg_copy_failed = 2817;            // "... Copy failed ... aborted."
constexpr int msg_drive_not_letter = 2819;       // "Drive %s must be a drive letter followed by a ":"."
constexpr int msg_drive_write_protected = 2822;  // "Drive %s is write protected."
constexpr int msg_drive_not_ready = err_not_ready;       // "Drive %s is not ready."
constexpr int msg_drive_not_valid = err_not_valid;       // "Drive %s is not valid."
constexpr int msg_cancelled = 2829;              // "KOR save terminated." / "KOR storykit terminated."

// The copy engine's refusals. Each catalogue words them for its program
// (catalogue A: same name, source, target; catalogue B: same drive, listed
// file missing, output file), so they are results here, not texts.
constexpr int copy_same_file = 2621;
constexpr int copy_no_source = 2622;
constexpr int copy_no_target = 2623;

}  // namespace kor
