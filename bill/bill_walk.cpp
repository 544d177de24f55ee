/*
 * Goes through the directory of an open bill and hands the list records of its list visuals to a
 * callback, whose first non-zero result passes up through walk_visual and ends the walk.
 */
#include "bill/bill_walk.h"

namespace kor::bill {

namespace {

int walk_visual(Host& host, BillFile& bill, const BomDirEntry& entry, const ListRecordVisitor& visit) {
    const VisualRecord visual = read_visual(bill, entry);
    if (!is_list_visual(visual)) {
        host.err(std::string("\nBad visual ID for ") + "list\n");
        return 0;
    }
    // read_list_record gets no position: it goes on where read_visual or the previous record
    // stopped, so `visit` must not move the bill's stream.
    for (std::int16_t k = 0; k < visual.record_count; ++k) {
        if (int rc = visit(read_list_record(bill))) {
            return rc;
        }
    }
    return 0;
}

}  // namespace

int walk_bill(Host& host, BillFile& bill, const ListRecordVisitor& visit) {
    const std::int16_t count = walk_count(bill.header);
    for (std::int16_t i = 0; i < count; ++i) {
        const BomDirEntry entry = read_walk_entry(bill, static_cast<std::uint16_t>(i));
        if (entry.type != type_visual) {
            continue;  // empty slots and objects of other types
        }
        if (int rc = walk_visual(host, bill, entry, visit)) {
            return rc;
        }
    }
    return 0;
}

}  // namespace kor::bill
