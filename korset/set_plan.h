// Where each file of an application goes in a diskette set, worked out
// before anything is written.
//
// Layout rules:
// - Every volume holds the application folder and its volume marker (a text
//   file "volume" holding the volume's number and a line end); volume 1
//   holds the bill, whole, first; the final volume holds the end marker
//   "last", an empty file.
// - The listed files follow in walk order, each written once where the
//   restore first looks for it. A file that does not fit the rest of a
//   volume fills it and continues on the next volume under the same name
//   (so a file may begin on a volume it does not fit on); a part never has
//   fewer than one byte, so a file begins on a volume only where at least
//   one cluster of it fits. An empty file takes only its directory entry.
// - A file named again after other files is written again where the restore
//   will look for it, unless the volume in the drive at that point already
//   holds it whole. Where the restore would instead find only part of it (or
//   the previous file still continues), the previous file is moved to the
//   start of a fresh volume.
// - When the end marker's directory entry would not fit on the final
//   volume, the final volume holds back one cluster and the set goes on.
// - Every plan is proved before it is used: read_set (set_reader.h) must get
//   every file back whole from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korset/geometry.h"

namespace kor::korset {

struct SourceFile {
    std::string name;  // inside the application folder, in the form found ("CASTLE._ST")
    std::uint64_t size = 0;
};

struct PlanMention {
    std::string looked_for;
    bool stays = true;  // false: never looked for, nothing to write
    int file = -1;      // index into PlanInput::files
};

struct PlanInput {
    std::vector<SourceFile> files;      // files[0] is the bill
    std::vector<PlanMention> mentions;  // in walk order; every one that stays has a file
    std::vector<VolumeRoom> volumes;    // the drive's volumes in order (at least one)
};

struct PlannedPart {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct PlannedVolume {
    std::vector<PlannedPart> parts;  // in writing order; the bill first on volume 1
    bool last = false;
    std::uint64_t used = 0;          // bytes the set takes there, folders and markers included
};

enum class PlanFault {
    none,
    bill_too_big,      // the bill does not fit whole on volume 1
    volume_too_small,  // a volume cannot hold its folder, its marker and one cluster
    too_few_volumes,   // `needed` volumes are needed (at least that many when it is 10,000)
    cannot_lay_out,    // `detail` names the file
};

struct Plan {
    std::vector<PlannedVolume> volumes;
    PlanFault fault = PlanFault::none;
    std::size_t needed = 0;  // volumes the set needs (also when there are too few)
    std::string detail;
};

Plan plan_set(const PlanInput& input);

// The text of the volume marker of volume `number`, as written (text mode
// turns the line feed into CR LF on the volume).
std::string marker_text(std::size_t number);

}  // namespace kor::korset
