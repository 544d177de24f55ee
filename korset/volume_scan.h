// Reading what each volume of a drive holds of an application, without a
// prompt: every volume that KOR_DRIVES lists for the drive, in its order,
// through media changes (so images and folders are read alike).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korset/application.h"
#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korset {

struct ScannedFile {
    std::string name;  // inside the application folder ("X._ST", "SUB\X._ST")
    std::uint64_t size = 0;
    bool is_dir = false;
};

struct VolumeScan {
    std::size_t place = 0;      // 1 for the first volume KOR_DRIVES lists
    std::string where;          // what KOR_DRIVES gives for it, for messages
    bool ready = false;
    bool has_folder = false;    // the application folder is there
    bool has_marker = false;    // its "volume" file could be opened
    std::string marker_text;    // the marker's first line as appxfer compares it
    int marker = 0;             // the number it reads as
    bool has_last = false;
    std::vector<ScannedFile> files;  // everything in the folder, sub-folders included
    bool listing_cut = false;   // more entries than max_scanned_entries
    std::uint32_t free_bytes = 0;
    std::uint32_t total_bytes = 0;
    std::uint32_t cluster = 0;  // an image's own (drive_cluster); 0 for a folder
};

// Entries read from one application folder at most (a damaged volume may
// claim any number).
constexpr std::size_t max_scanned_entries = 16384;

// The volumes of `letter`; empty when it is not mapped.
std::size_t volume_count(const DosMachine& machine, char letter);

// Scans every volume of app.drive, starting with the one in the drive, and
// leaves the drive holding it again. `while_in_drive` runs after each scan,
// with that volume still in the drive.
std::vector<VolumeScan> scan_volumes(DosMachine& machine, const Application& app,
                                     const std::function<void(const VolumeScan&)>& while_in_drive);

// Everything below the folder `dos_dir`, names relative to it, at most
// max_scanned_entries of them (false when there were more).
bool list_tree(DosMachine& machine, const std::string& dos_dir, std::vector<ScannedFile>* files);

// What is in the volume now in the drive (for scan_volumes and make).
VolumeScan scan_current_volume(DosMachine& machine, const Application& app, std::size_t place);

}  // namespace kor::korset
