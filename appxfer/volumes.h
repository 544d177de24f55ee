// Diskette sets: the volume marker of each diskette, the request for the next
// one, the joining of files continued from one diskette to the next, and the
// reading of a set to its end marker.
//
// Each diskette carries the application directory under the same name, with
// a text file "volume" whose first line is its number in the set; the last
// diskette also carries "last". A file that did not fit on one diskette goes
// on under the same name on the next, and its parts are appended in set order.
#pragma once

#include <string>

#include "app/volume_marker.h"
#include "appxfer/run_state.h"

namespace kor::appxfer {

using app::volume_number_of;

// What a diskette's volume marker says about it.
enum class MarkerCheck {
    matches,       // `directory`\volume reads `expected`
    wrong_volume,  // shown: a newline and 2625 with the text read (the first
                   // line, at most 7 characters, less its last character)
    unreadable,    // shown: 2624, the marker cannot be opened
};

MarkerCheck check_volume_marker(RunState& state, const std::string& directory, int expected);

// Asks for diskette volume_number + 1 in the source drive (one bell, 2810 and
// 2811), waits for a key, changes the medium and checks its marker; a wrong
// diskette is asked for again. 0 when the right one is in place; 1 after a
// cancel (Escape or end of input: 2829) or a diskette without a marker (2624).
int next_source_volume(RunState& state);

enum class Presence { present, absent, failed };

// Whether `path` is there (*st its status when present). A lookup that
// fails other than with "no such file" (2) is no answer: failed, after the
// message of its error number, so that a failing medium never passes for a
// missing file.
Presence look_up(RunState& state, const std::string& path, HostStat* st = nullptr);
// The same through `path`, which keeps where the file was found for the
// steps of the same operation that follow (its copy).
Presence look_up(RunState& state, PathOnce& path, HostStat* st = nullptr);

enum class VolumeSearch { found, missing, failed };

// Looks for `path` (in neither form on the current volume) on the following
// diskettes, appending the continuation of last_file from each new one.
// found: `path` holds the form found. missing: a fixed source, reported with
// 2620 and current_file, not counted. failed: a cancel, a failed append or
// a failed lookup, already reported.
VolumeSearch find_on_next_volume(RunState& state, std::string& path);

// Appends last_file, as it stands on the current diskette, to its copy in
// target_dir (which keeps its own stamp). 0, or the copy engine's result.
int append_continuation(RunState& state);

// Reads the set to the diskette that holds the end marker, appending the
// continuation of last_file from each further one. A fixed source has no
// further diskettes: the set ends at once. 0, or 1 after a reported failure
// (a lookup of the end marker that fails is one).
int finish_volume_set(RunState& state);

}  // namespace kor::appxfer
