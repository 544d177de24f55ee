// `korset make`: writes an application onto the volumes of a drive as a
// diskette set (set_plan.h gives the layout).
//
// Nothing is written until every volume has been looked at and the whole
// set planned: a volume that is not ready, one that holds another
// application (without --force), too few volumes, or a name that a volume
// cannot hold (an image keeps 8.3 names; each name is tried on the volume
// that is to hold it, as an empty file made in its root for a moment) stop
// the run with the volumes as they were. An image is counted in its own
// clusters, a folder in 4 KiB ones or those of --size. Then each volume in
// turn is cleared of this application's folder (and, with --force, of every
// other application folder in its root), checked for the free space its
// part of the set needs, and written; volumes the set does not need lose
// only a stale folder of this application. A failure while writing stops at
// once, writing nothing more, and says how far the set got. So does
// SIGINT, SIGTERM or SIGHUP: the file being written is removed and the
// program ends by that signal (ProgramEnd with its `signal` set).
#pragma once

#include <cstdint>
#include <optional>

#include "korset/application.h"
#include "platform/host.h"

namespace kor::korset {

struct MakeOptions {
    bool force = false;
    std::optional<std::uint64_t> size;  // --size: each volume holds what a blank diskette of this size holds
};

// 0 when the set was made; 1 after a failure or refusal, reported on
// standard error as "korset: ...". A progress line per volume written goes
// to standard output ("volume 2 of 3: 1,457,664 bytes, 14 files").
// REQUIRES: target_drive is mapped and differs from source.drive.
int make_set(Host& host, const Application& source, char target_drive, const MakeOptions& options);

}  // namespace kor::korset
