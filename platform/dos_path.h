// Resolution of DOS paths to host paths through the drive map: drive prefix,
// root or current directory, "." and "..", a trailing dot dropped, the exact
// name first, then a name equal without case (A-Z), else the name as written.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace kor {

// 0 with *host_path set; 2824 when the drive is not mapped; 2823 when its
// volume is not a directory. The result never leaves the drive's root.
int resolve_dos_path(Host& host, std::string_view dos_path, std::string* host_path);

// Keep the resolver's listings true after this program itself made or
// removed `host_path` (a listing is otherwise read again only when its
// directory's modification time changes).
void note_created(Host& host, const std::string& host_path);
void note_removed(Host& host, const std::string& host_path, bool directory);
// Forgets everything the resolver keeps (a new medium may be in a drive).
void forget_directories(Host& host);

// The host path of a drive's current directory (its root for every drive but
// the current one) and the DOS form of that directory ("\SUB" or "\").
int drive_current_dir(Host& host, char letter, std::string* host_dir, std::string* dos_dir);

}  // namespace kor
