// Resolution of DOS paths through the drive map: drive prefix, root or
// current directory, "." and ".." (never above the root), a trailing dot
// dropped. What is left goes to the volume in the drive (volume.h), which
// finds the entries themselves.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"
#include "platform/volume/volume.h"

namespace kor {

struct DosTarget {
    Volume* volume = nullptr;  // owned by the host's mount table
    VolumePath path;
    char letter = 0;  // upper case
};

// 0 with *out set; 2824 when the drive is not mapped; 2823 when its volume
// is neither a folder nor an image that can be read. The volume stays
// valid until the next media change.
int resolve_dos_path(DosMachine& machine, std::string_view dos_path, DosTarget* out);

// The host path of a file on a folder volume (a program to start), as
// written when absent; 2 when it is unusable or on an image.
int resolve_host_path(DosMachine& machine, std::string_view dos_path, std::string* host_path);

// The volume now in a drive, mounted on first use; nullptr with *rc 2824 or 2823.
Volume* drive_volume(DosMachine& machine, char letter, int* rc);
// Puts a volume of the program's own making in a drive, alone (an image in
// memory, for tests and fuzzers); a media change keeps it there.
void attach_volume(DosMachine& machine, char letter, std::shared_ptr<Volume> volume);
// A folder or an image at a host path: 0, or 2823.
int mount_volume(DosMachine& machine, const std::string& path, std::unique_ptr<Volume>* out);

// Forgets every mounted volume and what was kept of it (a new medium may be
// in a drive).
void forget_directories(DosMachine& machine);
// Another program ran: every mounted volume checks what it kept again.
void others_may_have_written(DosMachine& machine);
// The start and end of a FileOperation (dos_files.h).
void begin_file_operation(DosMachine& machine);
void end_file_operation(DosMachine& machine);

// The host path of a drive's current directory (its root for every drive but
// the current one) and the DOS form of that directory ("\SUB" or "\").
int drive_current_dir(DosMachine& machine, char letter, std::string* host_dir, std::string* dos_dir);

}  // namespace kor
