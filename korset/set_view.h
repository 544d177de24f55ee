// A diskette set as found on a drive's volumes: the volumes in the order of
// their markers, the bill from volume 1, what the restore would make of it
// (set_reader.h), and every fault found, named and placed. `korset list`
// shows it, `korset check` reports its faults.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "korset/application.h"
#include "korset/bill_listing.h"
#include "korset/geometry.h"
#include "korset/set_reader.h"
#include "korset/volume_scan.h"
#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korset {

constexpr std::size_t no_scan = static_cast<std::size_t>(-1);

struct SetView {
    Application app;
    std::vector<VolumeScan> scans;        // in the drive's order
    std::vector<SetVolume> volumes;       // in marker order; a gap stands for missing numbers
    std::vector<std::size_t> volume_scan; // per volume: its scan, or no_scan for a gap
    std::string bill_path;                // the bill found on volume 1; empty if none
    bool bill_read = false;               // the listing below is the bill's
    BillListing listing;
    std::vector<Mention> mentions;
    SetReading reading;
    std::vector<std::string> problems;    // in the order found
};

// Reads every volume of app.drive. `blank`, when given, is the room each
// volume had when blank (--size): a folder volume holding more than that is
// a fault; with it, or on a diskette image of a
// standard size, a continued file whose volume still has room counts as
// cut short.
SetView examine_set(DosMachine& machine, const Application& app, const std::optional<VolumeRoom>& blank);

}  // namespace kor::korset
