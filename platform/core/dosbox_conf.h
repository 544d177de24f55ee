// A DOSBox configuration file read as a drive map: the `mount` and
// `imgmount` lines of its [autoexec] section, taken the way that emulator
// takes them, so that a user's existing configuration needs no retyping.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/drive_map.h"

namespace kor {

// Where the file's paths are resolved: `folder` is the configuration file's
// own folder (relative paths are taken against it), `home` what `~` stands
// for (nullopt when the home directory is unknown: a `~` path is refused).
struct DosboxConfPlaces {
    std::string folder;
    std::optional<std::string> home;
};

// A line that cannot be read: its number (from 1), its text (without the
// line end) and why.
struct DosboxConfError {
    std::size_t line_number = 0;
    std::string line;
    std::string reason;
};

// Reads the drive map from the text of a configuration file. Lines outside
// [autoexec] (section names in any case), comments ("#") and commands other
// than mount/imgmount are ignored; `mount -u X` removes X; a letter mounted
// twice keeps its first mount, as the emulator refuses the second. A drive
// mounted with `-t floppy` is marked removable. Returns true and fills `map`
// (from_working_dir false), or false with `error` filled and `map` unchanged.
bool parse_dosbox_conf(std::string_view text, const DosboxConfPlaces& places, DriveMap* map,
                       DosboxConfError* error);

}  // namespace kor
