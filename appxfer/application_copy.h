// The disk transfer: copies the bill of materials under the target's name,
// has the copy rewritten for its new place, and copies every file the bill
// marks as belonging to the application, from a fixed disk or a diskette set.
#pragma once

#include <string>

#include "app/application_name.h"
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

using app::temp_bill_name;

}  // namespace kor::appxfer
