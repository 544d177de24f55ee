// How the programs that move applications end on a bill that cannot be read
// or written in full: its message on standard output, then status 1.
#pragma once

#include "bill/bill_file.h"
#include "common/messages.h"

namespace kor::app {

// Shows the fault's message and throws ProgramEnd{1}.
[[noreturn]] void end_on_bill_fault(const Console& console, const bill::BillFault& fault);

}  // namespace kor::app
