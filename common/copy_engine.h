// The file copy engine: copy, append, copy into a directory, write stamps.
// Paths are DOS paths, target first. Results are 0 or message ids / error
// numbers of the catalogues; nothing prints.
#pragma once

#include <string_view>

#include "platform/dos_files.h"

namespace kor {

// 0; 2621 same path (ignoring case, or two spellings that resolve to one
// file); 2 etc. when the source's stamp cannot be read; 2622 source not
// opened; 2623 target not opened; 32 read or write error, also while the
// last buffered bytes are written out (the partial target is deleted).
// The target gets the source's stamp.
int copy_file(Host& host, std::string_view target, std::string_view source);
// copy_file onto a file made afresh (a temporary or staging copy): a
// regular file left at the target's name is removed first, and anything
// else there (a link, a directory) is 2623, never written through.
int copy_to_new_file(Host& host, std::string_view target, std::string_view source);
// Appends source to an existing target, which keeps its own stamp.
// 0; 2621 as for copy_file; 2 etc. when the target's stamp cannot be read;
// 2622; 2623; 32 (the target keeps what was appended before the failure).
int append_file(Host& host, std::string_view target, std::string_view source);
// copy_file into `directory` under the source's own name (8.3 cut); 22 when
// that target path would be longer than 127 characters.
int copy_into_dir(Host& host, std::string_view directory, std::string_view source);
int get_write_stamp(Host& host, std::string_view path, WriteStamp* stamp);
int set_write_stamp(Host& host, std::string_view path, WriteStamp stamp);

// directory + "\" + the name (at most 8) and extension (at most 4 with its
// dot) of the final component of `source`.
std::string path_in_dir(std::string_view directory, std::string_view source);

}  // namespace kor
