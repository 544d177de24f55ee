// `korset make`: writes an application onto the volumes of a drive as a
// diskette set (set_plan.h gives the layout).
//
// Nothing is written until every volume has been looked at and the whole
// set planned: a volume that is not ready, one that holds another
// application (without --force), too few volumes, or a name that a volume
// cannot hold (an image keeps 8.3 names, judged by that rule; on a folder
// each name is tried on the volume that is to hold it, as an empty file
// made in its root for a moment) stop the run with the volumes as they
// were. An image is counted in its own clusters, a folder in 4 KiB ones or
// those of --size. Then each volume in turn is cleared of this
// application's folder (and, with --force, of every other application
// folder in its root), checked for the free space its part of the set
// needs, written as one operation (an image locked and checked once) and
// forced to its medium before its progress line; volumes the set does not
// need lose only a stale folder of this application. A failure while
// writing stops at once, writing nothing more, and says how far the set
// got.
//
// Without --size a folder volume is unlimited (its file system's free space
// is all that limits it), which is said on standard error. --dry-run goes as
// far as the plan and shows it, writing nothing, not even a folder's trial
// file (a folder's names pass untried). SIGINT, SIGTERM or SIGHUP while
// writing removes the file being written and ends the program
// by that signal (ProgramEnd with its `signal` set).
#pragma once

#include <cstdint>
#include <optional>

#include "korset/application.h"
#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korset {

struct MakeOptions {
    bool force = false;
    std::optional<std::uint64_t> size;  // --size: each volume holds what a blank diskette of this size holds
    bool dry_run = false;               // --dry-run: show the plan, write nothing
};

// 0 when the set was made (or, with dry_run, could be); 1 after a failure or
// refusal, reported on standard error as "korset: ...". A progress line per
// volume written goes to standard output ("volume 2 of 3: 1,457,664 bytes,
// 14 files"), and a closing summary to standard error ("korset: made A:MYAPP
// as a set: 3 volumes of A:, 15 files, 4,012,345 bytes"). With dry_run the
// standard output is the plan: per volume that line with its place
// ("volume 1 of 3 (/srv/d1.img): ...", ", end marker" on the final one), then
// a line per part ("  BIG._IM: 1,400,000 of 2,000,000 bytes, from byte 0",
// or "  MAP._IM: 1,836 bytes" for a whole file); a volume the set does not
// need shows as "volume 4 (/srv/d4.img): not needed".
// REQUIRES: target_drive is mapped and differs from source.drive.
int make_set(DosMachine& machine, const Application& source, char target_drive, const MakeOptions& options);

}  // namespace kor::korset
