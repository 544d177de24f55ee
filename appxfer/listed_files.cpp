#include "appxfer/listed_files.h"

#include <algorithm>
#include <optional>

#include "appxfer/volumes.h"
#include "bill/saved_form.h"
#include "common/ascii.h"
#include "common/catalogue_a_ids.h"
#include "common/command_copy.h"
#include "common/copy_engine.h"
#include "common/hints.h"
#include "platform/dos/dos_files.h"

namespace kor::appxfer {

namespace {

std::string_view final_part(std::string_view p) {
    auto at_break = [](char c) { return c == '\\' || c == '/' || c == ':'; };
    const auto cut = std::find_if(p.rbegin(), p.rend(), at_break);
    return p.substr(static_cast<std::size_t>(p.rend() - cut));
}

// The bill was copied, given the target's name and rewritten before the
// walk: a record that lists it would put the source's bill, not rewritten,
// over the target's (or beside it under the source's name). Its final
// component is compared first, so that only a likely match costs a lookup.
bool is_source_bill(RunState& state, const std::string& path) {
    // The saved form changes at most the final component (after its last
    // dot): that component's own saved form is the saved path's.
    const std::string_view final_name = final_part(path);
    std::string saved_final(final_name);
    bill::to_saved_form(saved_final);
    const std::string_view bill_name = final_part(state.source_bill);
    if (!equal_no_case(final_name, bill_name) && !equal_no_case(saved_final, bill_name)) return false;
    std::string saved = path;
    bill::to_saved_form(saved);
    DosMachine& machine = *state.console.machine;
    return equal_no_case(path, state.source_bill) || equal_no_case(saved, state.source_bill) ||
           same_file(machine, path, state.source_bill) || same_file(machine, saved, state.source_bill);
}

// A listed file that must not be looked for is reported as missing from a
// fixed disk is: 2620, not counted, no diskette asked for.
int copy_one_named(RunState& state, std::string_view name, std::string_view extension) {
    // Built in place: its storage serves every file of the walk.
    state.current_file.assign(state.source_dir);
    state.current_file += '\\';
    state.current_file += name;
    state.current_file += extension;
    if (!stays_in_application(name)) {
        msg_line(state.console, cat_a::msg_listed_file_missing, {state.current_file});
        return 0;
    }
    std::string& path = state.listed_path;
    path.assign(state.current_file);
    if (is_source_bill(state, path)) return 0;
    return copy_listed_file(state, path);
}

// equal_no_case, compared from the end: the paths of one walk share their
// directory and part, if at all, in their final component.
bool equal_no_case_from_end(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = a.size(); i > 0; --i) {
        if (upper_ascii(a[i - 1]) != upper_ascii(b[i - 1])) return false;
    }
    return true;
}

bool is_last_file(const RunState& state, const std::string& path) {
    return equal_no_case_from_end(path, state.last_file);
}

// Where a listed file is: the path as given, its saved form, or a following
// diskette. Returns found, missing or failed; `path` holds the form found,
// `*found` where it was found (over `path`, as long as that stays as it is;
// empty for a file gone again at once, whose *st is then all zero).
VolumeSearch find_listed_file(RunState& state, std::string& path, HostStat* st, std::optional<PathOnce>* found) {
    auto look = [&] {
        found->emplace(*state.console.machine, path);
        return look_up(state, **found, st);
    };
    Presence here = look();
    if (here == Presence::absent && bill::to_saved_form(path) == 0) here = look();
    if (here == Presence::failed) return VolumeSearch::failed;
    if (here == Presence::present) return VolumeSearch::found;
    path = state.given_path;
    VolumeSearch search = find_on_next_volume(state, path);
    if (search != VolumeSearch::found) return search;
    here = look();
    if (here == Presence::failed) return VolumeSearch::failed;
    if (here == Presence::absent) {  // gone again at once: reported as an empty file
        *st = HostStat{};
        found->reset();
    }
    return search;
}

}  // namespace

int copy_record_files(RunState& state, const bill::ListRecord& record) {
    for (const MemberFile& file : member_files(record)) {
        if (copy_one_named(state, file.name, file.extension) != 0) return 1;
    }
    return 0;
}

int copy_listed_file(RunState& state, std::string& path) {
    // The file is looked up once for its search, checks and copy.
    FileOperation operation(*state.console.machine);
    state.given_path = path;
    // The same file named twice in a row, in either form, is handled once.
    if (is_last_file(state, path)) return 0;
    if (bill::to_saved_form(path) == 0 && is_last_file(state, path)) return 0;
    path = state.given_path;

    HostStat st;
    std::optional<PathOnce> found;
    VolumeSearch search = find_listed_file(state, path, &st, &found);
    if (search == VolumeSearch::failed) return 1;
    if (search == VolumeSearch::missing) return 0;

    DosMachine& machine = *state.console.machine;
    const HostStat* known = found ? &st : nullptr;  // the status this operation has just found
    if (state.target_existed && same_file_in_dir(machine, state.target_dir, path, known) == 1) {
        state.last_file = path;
        return 0;
    }
    if (st.size == 0) {
        msg_line(state.console, cat_a::msg_listed_file_missing, {path});
        // Saturated: a wrapped count could report that nothing was missing.
        if (state.source_removable == 1 && state.missing_count < 0xFFFF) ++state.missing_count;
        state.last_file = path;
        return 0;
    }
    msg_line(state.console, msg_copying, {path, state.target_dir});
    // Still within this operation: where the file was found, and its status,
    // serve the copy.
    CopyRun run;
    run.source_status = known;
    run.source_path = found ? &*found : nullptr;
    if (int rc = copy_to_dir_sized(state.console, state.command_copy, state.target_dir, path,
                                   listed_file_nominal_size, &run);
        rc != 0) {
        msg_line(state.console, rc);
        hint_target_failed(machine, path_in_dir(state.target_dir, path), rc);
        return 1;
    }
    state.last_file = path;
    return 0;
}

}  // namespace kor::appxfer
