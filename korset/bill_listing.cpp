/*
 * Turns a bill into plain data that can be shown or compared without the bill file.
 * read_bill_listing opens the bill and hands it to walk, which reads visuals and their list
 * records into the listing; mentions_of then flattens that listing into one entry per file.
 * Failures come back as text in *error, including faults the bill reader throws. After a failure
 * the listing may hold the visuals read up to that point.
 */
#include "korset/bill_listing.h"

#include <utility>

#include "app/member_files.h"
#include "bill/bill_file.h"
#include "common/catalogue_a_ids.h"
#include "common/messages.h"

namespace kor::korset {

namespace {

ListedRecord listed_record(const bill::ListRecord& record) {
    ListedRecord listed{record.flag, record.kind, record.file_name, {}};
    for (const app::MemberFile& file : app::member_files(record)) {
        listed.files.push_back(
            {std::string(file.name) + std::string(file.extension), app::stays_in_application(file.name)});
    }
    return listed;
}

// The list walk as appxfer makes it, keeping every visual it reaches.
bool walk(bill::BillFile& bill, BillListing* listing) {
    // The count is signed, so a negative one makes the loop run zero times and gives an empty
    // listing.
    const std::int16_t count = bill::walk_count(bill.header);
    std::size_t records = 0;
    for (std::int16_t i = 0; i < count; ++i) {
        const bill::BomDirEntry entry = bill::read_walk_entry(bill, static_cast<std::uint16_t>(i));
        if (entry.type != bill::type_visual) continue;
        const bill::VisualRecord visual = bill::read_visual(bill, entry);
        // The index i is kept because entries of other types are skipped: a visual's place in the
        // listing can differ from its directory entry.
        ListedVisual listed{static_cast<std::size_t>(i), visual.id, bill::is_list_visual(visual), {}};
        // read_list_record is given only the bill, not a position, so the records must be read in
        // order, straight after their visual. A visual that is no list keeps an empty record
        // vector.
        for (std::int16_t k = 0; listed.is_list && k < visual.record_count; ++k) {
            // The counter runs across the whole bill, not per visual: record 100,000 is still kept
            // and the next one ends the walk.
            if (++records > max_listed_records) return false;
            listed.records.push_back(listed_record(bill::read_list_record(bill)));
        }
        listing->visuals.push_back(std::move(listed));
    }
    return true;
}

}  // namespace

bool read_bill_listing(DosMachine& machine, std::string_view path, BillListing* listing, std::string* error) {
    listing->visuals.clear();
    bill::BillFile bill;
    try {
        const int rc = bill::open_bill(machine, path, bill::BillAccess::read, {}, &bill);
        if (rc == cat_a::msg_cannot_open_bill) *error = "it cannot be opened";
        if (rc == cat_a::msg_bad_bill_signature) *error = "its signature is wrong";
        if (rc != 0) return false;
        if (!walk(bill, listing)) {
            *error = "it lists more than " + std::to_string(max_listed_records) + " records";
            return false;
        }
    } catch (const bill::BillFault& fault) {
        *error = "it ends early or points outside itself (" + format_message(catalogue_a(), fault.message) + ")";
        return false;
    }
    return true;
}

// The three indexes point back into the listing, so they hold only while it is unchanged. A file
// named by two records gives two mentions; nothing is merged.
std::vector<Mention> mentions_of(const BillListing& listing) {
    std::vector<Mention> mentions;
    for (std::size_t v = 0; v < listing.visuals.size(); ++v) {
        const ListedVisual& visual = listing.visuals[v];
        for (std::size_t r = 0; r < visual.records.size(); ++r) {
            const ListedRecord& record = visual.records[r];
            for (std::size_t f = 0; f < record.files.size(); ++f) {
                mentions.push_back({v, r, f, record.files[f].looked_for, record.files[f].stays});
            }
        }
    }
    return mentions;
}

}  // namespace kor::korset
