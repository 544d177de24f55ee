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

// Copies the restored bill to `target_bill`, deletes the restored bill and
// rewrites the target bill in place. Returns the exit status: 0 on success,
// 1 after a failure it has shown (2618 naming the restored bill when it is
// missing, the copy engine's message for another copy failure, or the
// rewrite's message). Fatal bill errors end the program (ProgramEnd{1}).
int complete_restore(const Console& console, std::string_view source_bill, std::string_view target_bill);

}  // namespace kor::xferfix
