// The disk transfer: copies the bill of materials under the target's name,
// has the copy rewritten for its new place, and copies every file the bill
// marks as belonging to the application, from a fixed disk or a diskette set.
#pragma once

#include <string>

#include "appxfer/run_state.h"
#include "bill/bill_file.h"

namespace kor::appxfer {

// 0 on success; 1 after a failure, which has been reported. Files copied
// before a failure stay in the target directory. Ends the program (throws
// ProgramEnd) on the fatal bill errors and on a locator that does not fit.
int copy_application(RunState& state);

// Hands every list record of the open target bill to copy_record_files,
// then closes the bill. 0, or 1 as soon as a record's copy failed.
int walk_lists(RunState& state, bill::BillFile& bill);

// The temporary copy of the bill in the target drive's root, whose name the
// rewrite reads the application locator from: the application directory
// with ".!ap" (in any case) cut to ".!" ("A:\MYAPP.!ap" -> "A:\MYAPP.!");
// a "_" directory without that extension gets ".!" after its name, a
// trailing dot dropped ("A:\_SYS" and "A:\_SYS." -> "A:\_SYS.!").
std::string temp_bill_name(const std::string& target_dir);

}  // namespace kor::appxfer
