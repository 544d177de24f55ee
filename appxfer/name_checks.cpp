// The checks of the names typed or given for the source and the target; the
// name rules themselves are the application's (app/application_name.h).
#include "appxfer/name_checks.h"

#include <string_view>

#include "common/ascii.h"
#include "common/catalogue_a_ids.h"
#include "common/path_parts.h"
#include "common/drive_checks.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_path.h"

namespace kor::appxfer {

namespace {

using app::tape_prefix;
constexpr std::string_view app_extension = app::application_extension;

bool starts_with_tape(std::string_view text) { return starts_with_no_case(text, tape_prefix); }

int refuse(RunState& state, int id, std::initializer_list<MsgArg> args = {}) {
    new_line(state.console);
    msg_line(state.console, id, args);
    return 1;
}

// The rules both names share once split: the directory, the extension and
// the "_" rule. Returns 0 with `ext` completed, or the message id.
int complete_extension(const PathParts& parts, const std::string& name, std::string* ext) {
    if (!parts.dir.empty() && parts.dir != "\\" && parts.dir != "/") return cat_a::msg_name_not_root;
    if (!parts.ext.empty() && parts.ext != "." && !equal_no_case(parts.ext, app_extension)) {
        return cat_a::msg_wrong_extension;
    }
    *ext = name[0] == '_' ? parts.ext : std::string(app_extension);
    return 0;
}

int refuse_extension(RunState& state, int id) {
    return id == cat_a::msg_wrong_extension ? refuse(state, id, {app_extension}) : refuse(state, id);
}

// A drive given with the name must answer; the current drive otherwise.
int take_drive(RunState& state, const PathParts& parts, std::string* drive) {
    if (parts.drive.empty()) {
        *drive = state.current_drive;
        return 0;
    }
    *drive = parts.drive;
    int result = check_drive(*state.console.machine, *drive);
    return result == 0 ? 0 : refuse(state, result, {*drive});
}

// Two different spellings can name one directory ("_SYS." and "_SYS", or two
// drive letters mapped to the same place); a transfer onto itself would
// truncate the files it reads.
bool same_directory(RunState& state, const std::string& a, const std::string& b) {
    if (equal_no_case(a, b)) return true;
    if (state.tape_mode) return false;  // the tape source is no place on disk
    return same_file(*state.console.machine, a, b);
}

}  // namespace

int check_source_name(RunState& state, std::string& text) {
    // Only this name decides: a refused "TAPE:" name must not turn the next
    // answer into a tape restore.
    state.tape_mode = false;
    if (int result = check_name_syntax(text); result != 0) return refuse(state, result, {text});
    bool tape = starts_with_tape(text);
    state.tape_mode = tape;
    if (tape) text.erase(0, tape_prefix.size());
    if (!tape && text.empty()) return refuse(state, cat_a::msg_name_required);
    PathParts parts = split_path(text);
    if (parts.name.empty()) return refuse(state, cat_a::msg_name_required);
    std::string drive;
    if (tape) {
        drive = parts.drive;
    } else if (take_drive(state, parts, &drive) != 0) {
        return 1;
    }
    std::string ext;
    if (int result = complete_extension(parts, parts.name, &ext); result != 0) return refuse_extension(state, result);
    text = drive + "\\" + parts.name + ext;
    if (!tape) {
        HostStat st;
        // Only "no such file" means the application is not there; another
        // error is shown as itself.
        if (int rc = file_stat(*state.console.machine, text, &st); rc != 0) {
            return rc == 2 ? refuse(state, cat_a::msg_no_application, {text}) : refuse(state, rc);
        }
        if (!st.is_dir) return refuse(state, cat_a::msg_application_is_file, {text});
    }
    state.source_drive = tape ? std::string() : drive;
    state.source_name = parts.name;
    state.source_dir = text;
    return 0;
}

int check_target_name(RunState& state, std::string& text) {
    if (int result = check_name_syntax(text); result != 0) return refuse(state, result, {text});
    if (starts_with_tape(text)) return refuse(state, cat_a::msg_target_is_tape);
    if (text.empty()) return refuse(state, cat_a::msg_name_required);
    PathParts parts = split_path(text);
    // A bare drive receives the source's name.
    std::string name = parts.name.empty() ? state.source_name : parts.name;
    if (name.empty()) return refuse(state, cat_a::msg_name_required);
    std::string drive;
    if (take_drive(state, parts, &drive) != 0) return 1;
    std::string ext;
    if (int result = complete_extension(parts, name, &ext); result != 0) return refuse_extension(state, result);
    text = drive + "\\" + name + ext;
    HostStat st;
    const int rc = file_stat(*state.console.machine, text, &st);
    if (rc == 0 && !st.is_dir) return refuse(state, cat_a::msg_application_is_file, {text});
    if (rc != 0 && rc != 2) return refuse(state, rc);
    if (same_directory(state, text, state.source_dir)) return refuse(state, cat_a::msg_same_applications);
    state.target_drive = drive;
    state.target_name = name;
    state.target_dir = text;
    return 0;
}

}  // namespace kor::appxfer
