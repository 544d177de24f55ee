/*
 * Reports a bill fault and ends by throwing, so callers can still clean up.
 */
#include "app/bill_faults.h"

#include "common/program_end.h"

namespace kor::app {

void end_on_bill_fault(const Console& console, const bill::BillFault& fault) {
    msg_line(console, fault.message);
    throw ProgramEnd{1};
}

}  // namespace kor::app
