// The drive map: which host directories stand for which drive letters, and
// which of a drive's volumes (the media of a diskette set) is in it now.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace kor {

struct Drive {
    bool mapped = false;
    std::vector<std::string> volumes;  // host directories, in set order
    std::size_t current = 0;           // index into volumes
    // Said removable by the drive map itself (a DOSBox `-t floppy` mount),
    // whatever its volume is.
    bool removable = false;
};

struct DriveMap {
    std::array<Drive, 26> drives;  // [0] is A:
    // True when KOR_DRIVES was unset: C: is the working directory.
    bool from_working_dir = false;
};

// Parses a KOR_DRIVES value ("C=/srv/c;A=/d1|/d2", one trailing ";" allowed).
// Returns true on success;
// on failure `bad_entry` holds the offending entry and `map` is unchanged.
bool parse_drive_map(const std::string& value, DriveMap* map, std::string* bad_entry);

// The drive of a letter (either case), or nullptr when the letter is not A-Z.
Drive* drive_of(DriveMap& map, char letter);
const Drive* drive_of(const DriveMap& map, char letter);

// The host directory of the volume now in a mapped drive ("" if unmapped).
std::string current_volume(const DriveMap& map, char letter);

// Whether some drive holds another volume than its first (after a media change).
bool holds_later_volumes(const DriveMap& map);
// The KOR_DRIVES value of the drives as they stand: each drive's volumes
// from the one now in it, round the set to the one before it. Parsed, it
// gives the same drives with the volume now in each one first, so that a
// program started now (the command processor) sees the media this one sees.
std::string drive_map_value(const DriveMap& map);

}  // namespace kor
