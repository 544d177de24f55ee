// Finishing a restore from tape: the restored bill, left by the tape utility
// in the target application directory as NAME.!, becomes the target bill and
// is rewritten for its new place.
#pragma once

#include <string>
#include <string_view>

#include "common/messages.h"

namespace kor::xferfix {

// The restored bill's path: drive and directory of `target_bill`, the name
// part of `source_bill`, and ".!" ("\MYAPP.!ap\MYAPP._bm" with
// "C:\NEWAPP.!ap\NEWAPP._bm" gives "C:\NEWAPP.!ap\MYAPP.!").
std::string restored_bill_path(std::string_view source_bill, std::string_view target_bill);

// The staging copy beside the target bill in which the restored bill is
// rewritten before it takes the target bill's place: its drive, directory
// and name, and ".!!" ("C:\NEWAPP.!ap\NEWAPP._bm" gives "C:\NEWAPP.!ap\NEWAPP.!!").
std::string staging_bill_path(std::string_view target_bill);

// Holds the lock of the target bill's directory (2634 and 1 when another
// run holds it), copies the restored bill to the staging copy (forced to
// the medium), rewrites it there, forces it to the medium, puts it in the
// target bill's place with one rename (the directory then forced to the
// medium too) and only then deletes the restored bill. Returns the exit
// status: 0 on success, 1 after a failure it has shown.
//  - A rewrite that refuses the bill before writing anything (2619 for a
//    wrong signature or a corrupt bill, 2618, 12, 2851 for a bill cut short,
//    2828 for a path that does not fit): the unchanged staging copy still
//    takes the target bill's place by the rename, so the target bill is byte
//    for byte the restored bill, and the restored bill is deleted.
//  - Every other failure (2618 naming the restored bill when it is missing,
//    the copy engine's message for another copy failure, a rewrite that fails
//    once it has begun writing, the error of the rename): the restored bill
//    and the target bill are as they were and no staging copy is left.
// Fatal bill errors end the program (ProgramEnd{1}) after the same handling.
int complete_restore(const Console& console, std::string_view source_bill, std::string_view target_bill);

}  // namespace kor::xferfix
