// Why a volume of the drive map is not ready, and whether a name fits an
// image: found by looking at the host path afresh through the host's
// members, not by asking the mount code, so that a hint can name the cause
// a program's message leaves out.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

enum class VolumeTrouble {
    none,                 // a folder that opens, or a readable FAT image
    missing,              // nothing at the path
    not_folder_or_image,  // a device, a FIFO, a socket
    not_fat_image,        // a file with no FAT12/FAT16 volume to trust
    locked,               // another program holds the image's exclusive lock
    device_busy,          // a block device held exclusively: the host has it mounted
    unreadable,           // permissions, or a failing read
};

// Probes `path` (a volume as KOR_DRIVES names it): status, opening, the
// other programs' lock (without waiting), the boot sector or partition table.
VolumeTrouble diagnose_volume(DosMachine& machine, const std::string& path);

// A short phrase for a trouble ("no such folder or image"); empty for none.
std::string volume_trouble_text(VolumeTrouble trouble);

// True when `path` names a regular file: an image, not a folder.
bool volume_is_image(DosMachine& machine, const std::string& path);

// Whether the image at `path` can be written (its permissions, a read-only
// host file system): false also when it cannot be opened at all.
bool image_is_writable(DosMachine& machine, const std::string& path);

// True when every component of `inside` (a path inside a volume, "\" or
// "/" between components) is a valid 8.3 short name.
bool fits_image_names(std::string_view inside);

}  // namespace kor
