// The list walk: every list record of every "APLL   " visual of an open bill.
#pragma once

#include <functional>

#include "bill/bill_file.h"

namespace kor::bill {

// Called for each list record in bill order; a non-zero result stops the walk.
using ListRecordVisitor = std::function<int(const ListRecord& record)>;

// Visits directory entries 0 to walk count - 1 (signed: 0 or above 32767
// visits none). Empty slots and types other than a visual are passed over. A
// visual whose id is not exactly "APLL   " gets the warning
// "\nBad visual ID for list\n" on standard error and contributes nothing;
// otherwise its record count (signed) of list records is read and handed to
// `visit`. Returns 0, or the first non-zero result of `visit`. Short reads and
// failed seeks end the program (bill_file.h). The bill stays open.
int walk_bill(Host& host, BillFile& bill, const ListRecordVisitor& visit);

}  // namespace kor::bill
