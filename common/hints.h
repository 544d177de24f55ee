// Hints: one line on standard error, "hint: ...", where a message of the
// catalogue leaves the user guessing what the host means (which host path,
// and why). Standard output never changes; hints change no exit status.
//
// Shown when standard error is a terminal; KOR_HINTS=1 shows them also into
// a pipe or a file, KOR_HINTS=0 never.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

bool hints_wanted(const DosMachine& machine);

// Writes "hint: " + text + "\n" when hints are wanted. `text` may hold data
// (host paths, names): on a terminal its control bytes are shown as '?'.
void show_hint(const DosMachine& machine, std::string_view text);

// The hint that goes with message `id` and its first text argument (a drive
// "A:" for 2823 and 2824), if any: why the drive is not ready, or where
// drives come from when KOR_DRIVES is unset.
void show_message_hint(DosMachine& machine, int id, std::string_view first_text);

// Why the volume now in drive `letter` is not ready, naming its host path;
// false (nothing shown) when a fresh look finds nothing wrong with it.
bool hint_drive_not_ready(DosMachine& machine, char letter);

// The volume marker `marker` (a DOS path) could not be opened. `first`: the
// marker of the first volume, which every application needs, a hard-disk
// one too (the hint says how to make it).
void hint_missing_marker(DosMachine& machine, std::string_view marker, bool first);

// A copy onto `target` (a DOS path) failed with `error` (a catalogue number,
// 2623 when the target could not be opened): a write-protected image or
// folder, a full medium with its free bytes, a name an image cannot hold.
void hint_target_failed(DosMachine& machine, std::string_view target, int error);

// At a diskette request for drive `letter`: which of its volumes the key
// puts in the drive, when KOR_DRIVES lists several ("2 of 3: PATH").
void hint_next_volume(DosMachine& machine, char letter);

}  // namespace kor
