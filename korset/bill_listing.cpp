#include "korset/bill_listing.h"

#include <utility>

#include "app/member_files.h"
#include "bill/bill_file.h"
#include "common/messages.h"
#include "common/program_end.h"

namespace kor::korset {

namespace {

// The bill reader shows its fatal endings through the console and ends the
// program; korset reports them as a property of the bill instead. While
// this lives, the host's output goes into `text`.
struct CapturedOutput {
    Host& host;
    std::function<void(const std::string&)> saved_out;
    std::function<void(const std::string&)> saved_err;
    std::string text;

    explicit CapturedOutput(Host& h) : host(h), saved_out(h.out), saved_err(h.err) {
        host.out = [this](const std::string& bytes) { text += bytes; };
        host.err = [this](const std::string& bytes) { text += bytes; };
    }
    ~CapturedOutput() {
        host.out = std::move(saved_out);
        host.err = std::move(saved_err);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // The captured message without its blank lines.
    std::string message() const {
        std::string out;
        for (char c : text) {
            if (c == '\n') {
                if (!out.empty() && out.back() != ' ') out += ' ';
            } else {
                out += c;
            }
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
};

ListedRecord listed_record(const bill::ListRecord& record) {
    ListedRecord listed{record.flag, record.kind, record.file_name, {}};
    for (const app::MemberFile& file : app::member_files(record)) {
        listed.files.push_back({file.name + std::string(file.extension), app::stays_in_application(file.name)});
    }
    return listed;
}

// The list walk as appxfer makes it, keeping every visual it reaches.
bool walk(const Console& console, bill::BillFile& bill, BillListing* listing) {
    const std::int16_t count = bill::walk_count(bill.header);
    std::size_t records = 0;
    for (std::int16_t i = 0; i < count; ++i) {
        const bill::BomDirEntry entry = bill::read_walk_entry(console, bill, static_cast<std::uint16_t>(i));
        if (entry.type != bill::type_visual) continue;
        const bill::VisualRecord visual = bill::read_visual(console, bill, entry);
        ListedVisual listed{static_cast<std::size_t>(i), visual.id, bill::is_list_visual(visual), {}};
        for (std::int16_t k = 0; listed.is_list && k < visual.record_count; ++k) {
            if (++records > max_listed_records) return false;
            listed.records.push_back(listed_record(bill::read_list_record(console, bill)));
        }
        listing->visuals.push_back(std::move(listed));
    }
    return true;
}

}  // namespace

bool read_bill_listing(Host& host, std::string_view path, BillListing* listing, std::string* error) {
    listing->visuals.clear();
    CapturedOutput captured(host);
    const Console console{&host, catalogue_a()};
    bill::BillFile bill;
    try {
        const int rc = bill::open_bill(console, path, bill::BillAccess::read, {}, &bill);
        if (rc == 2618) *error = "it cannot be opened";
        if (rc == 2619) *error = "its signature is wrong";
        if (rc != 0) return false;
        if (!walk(console, bill, listing)) {
            *error = "it lists more than " + std::to_string(max_listed_records) + " records";
            return false;
        }
    } catch (const ProgramEnd&) {
        *error = "it ends early or points outside itself (" + captured.message() + ")";
        return false;
    }
    return true;
}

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
