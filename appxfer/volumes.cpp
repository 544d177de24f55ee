#include "appxfer/volumes.h"

#include "bill/saved_form.h"
#include "common/ascii.h"
#include "common/catalogue_a_ids.h"
#include "common/copy_engine.h"
#include "common/diskette_wait.h"
#include "common/hints.h"
#include "common/keyboard.h"
#include "platform/dos/dos_files.h"

namespace kor::appxfer {

namespace {

// The marker's first line is read into a buffer of 8: at most 7 characters.
constexpr std::size_t marker_line_size = 8;

// The marker's text as compared: the first line less its last character
// (the line end). An empty marker has no character to lose.
std::string read_marker_text(DosFile& marker) {
    std::string line;
    file_gets(marker, marker_line_size, &line);  // a read error leaves what was read
    if (!line.empty()) line.pop_back();
    return line;
}

// One wait of a diskette request: false when the user cancelled.
bool wait_for_diskette(RunState& state) {
    discard_typeahead(state.console);  // only a key pressed once the request is shown counts
    new_line(state.console);
    msg_line(state.console, cat_a::msg_insert_diskette, {static_cast<int>(state.volume_number), state.source_drive});
    msg_line(state.console, msg_press_any_key);
    return kor::wait_for_diskette(state.console, state.source_drive);
}

// Shows the copy line for the continuation of last_file and appends it;
// false after the failure has been shown.
bool join_continuation(RunState& state) {
    msg_line(state.console, msg_copying, {state.last_file, state.target_dir});
    if (int rc = append_continuation(state); rc != 0) {
        msg_line(state.console, rc);
        hint_target_failed(*state.console.machine, path_in_dir(state.target_dir, state.last_file), rc);
        return false;
    }
    return true;
}

}  // namespace

Presence look_up(RunState& state, const std::string& path, HostStat* st) {
    PathOnce once(*state.console.machine, path);
    return look_up(state, once, st);
}

Presence look_up(RunState& state, PathOnce& path, HostStat* st) {
    HostStat local;
    const int rc = file_stat(path, st != nullptr ? st : &local);
    if (rc == 0) return Presence::present;
    if (rc == 2) return Presence::absent;
    msg_line(state.console, rc);
    return Presence::failed;
}

MarkerCheck check_volume_marker(RunState& state, const std::string& directory, int expected) {
    const std::string marker_path = directory + "\\volume";
    DosFile marker;
    if (file_open(*state.console.machine, marker_path, FileMode::read, true, &marker) != 0) {
        msg_line(state.console, cat_a::msg_cannot_open_marker, {marker_path});
        hint_missing_marker(*state.console.machine, marker_path, expected == 1);
        return MarkerCheck::unreadable;
    }
    const std::string text = read_marker_text(marker);
    file_close(marker);
    if (volume_number_of(text) == expected) return MarkerCheck::matches;
    new_line(state.console);
    msg_line(state.console, cat_a::msg_wrong_volume, {text});
    return MarkerCheck::wrong_volume;
}

int next_source_volume(RunState& state) {
    ++state.volume_number;
    alert_beep(state.console);
    for (;;) {
        if (!wait_for_diskette(state)) return 1;
        const MarkerCheck check = check_volume_marker(state, state.source_dir, state.volume_number);
        if (check != MarkerCheck::wrong_volume) return check == MarkerCheck::matches ? 0 : 1;
    }
}

VolumeSearch find_on_next_volume(RunState& state, std::string& path) {
    if (state.source_removable == 0) {
        msg_line(state.console, cat_a::msg_listed_file_missing, {state.current_file});
        return VolumeSearch::missing;
    }
    const std::string given = path;
    for (;;) {
        if (next_source_volume(state) != 0) return VolumeSearch::failed;
        if (!state.last_file.empty()) {
            // A continuation that cannot be looked up must not be taken for
            // none: the joined file would end short without a word.
            Presence continued = look_up(state, state.last_file);
            if (continued == Presence::failed) return VolumeSearch::failed;
            if (continued == Presence::present && !join_continuation(state)) return VolumeSearch::failed;
        }
        Presence here = look_up(state, path);
        if (here == Presence::absent && bill::to_saved_form(path) == 0) here = look_up(state, path);
        if (here == Presence::failed) return VolumeSearch::failed;
        if (here == Presence::present) return VolumeSearch::found;
        path = given;
    }
}

int append_continuation(RunState& state) {
    return append_file(*state.console.machine, path_in_dir(state.target_dir, state.last_file), state.last_file);
}

int finish_volume_set(RunState& state) {
    // A fixed disk has no further volume to ask for; asking would only append
    // last_file to its own copy a second time.
    if (state.source_removable == 0) return 0;
    const std::string end_marker = state.source_dir + "\\last";
    for (;;) {
        Presence end = look_up(state, end_marker);
        if (end == Presence::present) return 0;
        if (end == Presence::failed) return 1;
        if (next_source_volume(state) != 0) return 1;
        if (!join_continuation(state)) return 1;
    }
}

}  // namespace kor::appxfer
