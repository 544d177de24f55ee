/*
 * Splits what the user typed into a drive, a base name and an extension, and derives the folder,
 * path and bill names from them. parse_application works on a view that shrinks from the front as
 * each part is recognised, and fills *app only after the last check has passed. parse_drive peels
 * a lone drive word the same way and sets its result only on success.
 */
#include "korset/application.h"

#include "app/application_name.h"
#include "common/ascii.h"
#include "platform/dos/dos_files.h"

namespace kor::korset {

namespace {

constexpr std::string_view app_extension = app::application_extension;

}  // namespace

bool parse_application(DosMachine& machine, std::string_view text, Application* app, std::string* error) {
    const std::string quoted = "'" + std::string(text) + "'";
    std::string name(text);
    if (app::check_name_syntax(name) != 0 || starts_with_no_case(name, app::tape_prefix)) {
        *error = quoted + " is not an application name";
        return false;
    }
    std::string_view rest = name;
    char drive = current_drive(machine);
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!is_ascii_letter(rest[0])) {
            *error = quoted + " names no drive";
            return false;
        }
        drive = upper_ascii(rest[0]);
        rest.remove_prefix(2);
    }
    // One leading separator is dropped, so "A:\MYAPP" reads as "A:MYAPP". A separator still left
    // after this means a deeper path, which the next test refuses.
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
    if (rest.find_first_of("\\/") != std::string_view::npos) {
        *error = quoted + ": an application is a folder in the root of a drive";
        return false;
    }
    // The extension keeps its dot: "MYAPP." gives ".", "MYAPP" gives an empty one, and the
    // extension test below lets both through.
    const std::size_t dot = rest.find('.');
    const std::string base(rest.substr(0, dot));
    const std::string ext(dot == std::string_view::npos ? std::string_view() : rest.substr(dot));
    if (base.empty() || base.size() > 8) {
        *error = quoted + ": an application name has 1 to 8 characters";
        return false;
    }
    const bool underscore = base[0] == '_';
    if (!underscore && !ext.empty() && ext != "." && !equal_no_case(ext, app_extension)) {
        *error = quoted + ": an application folder's name ends in " + std::string(app_extension);
        return false;
    }
    app->drive = drive;
    app->name = base;
    // "MYAPP" gains app_extension whether or not it was typed, while "_SYS.X" stays as it is and
    // "_SYS." loses its bare dot.
    app->folder_name = base + (underscore ? (ext == "." ? std::string() : ext) : std::string(app_extension));
    app->dir = std::string{drive, ':', '\\'} + app->folder_name;
    app->bill_name = base + "._bm";
    return true;
}

bool parse_drive(std::string_view text, char* letter) {
    if (text.empty() || !is_ascii_letter(text[0])) return false;
    std::string_view rest = text.substr(1);
    if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    // The separator must be all that is left, so "A:\" passes and "A:\X" does not.
    if (!rest.empty() && (rest == "\\" || rest == "/")) rest.remove_prefix(1);
    if (!rest.empty()) return false;
    *letter = upper_ascii(text[0]);
    return true;
}

}  // namespace kor::korset
