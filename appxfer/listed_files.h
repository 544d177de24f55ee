// The files that a bill's list records name: which files a record stands
// for, and how one of them reaches the target directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/member_files.h"
#include "appxfer/run_state.h"
#include "bill/bill_format.h"

namespace kor::appxfer {

// The nominal size given to every listed file's copy: above the command
// processor's threshold, so that outside OS/2 protected mode each listed
// file goes through the command processor's copy.
constexpr std::uint32_t listed_file_nominal_size = 16100;

using app::member_files;
using app::MemberFile;
using app::stays_in_application;

// Copies the files of one list record: none unless its flag begins with "F";
// DOSPGM names a complete file; the kinds of the kind table complete the name
// with their extension (AUDIO: ._AU and then ._AD; DOSFILE: none); other
// kinds name nothing. A name that would leave the application directory is
// reported with 2620 and skipped; a name that is the source bill itself
// (by name in either form, or by identity) is skipped without a word: the
// bill was copied and rewritten already. 0, or 1 after a failure or cancel.
int copy_record_files(RunState& state, const bill::ListRecord& record);

// Copies one file of the application into target_dir under its own name, in
// the form found (the path as given or its saved form, on this diskette or a
// following one). 0 when the file was copied, skipped (the same as the
// previous one, identical in an existing target, missing on a fixed disk) or
// reported (empty: 2620, counted on a removable source); 1 after a failure,
// a lookup that failed other than with "no such file", or a cancel, already
// reported. `path` ends in the form found.
int copy_listed_file(RunState& state, std::string& path);

}  // namespace kor::appxfer
