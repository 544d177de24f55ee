/*
 * Takes the command line from raw words to an exit status. run_korset checks the subcommand,
 * answers a request for help, lets parse_words fill a Command and passes that to run_command,
 * which checks the operands and drives before any set is examined or made. Usage errors are
 * printed where they are found and their status is handed straight up. The help for one subcommand
 * is cut out of the full help text by its layout, so that text is also input to the code below it.
 */
#include "korset/cli.h"

#include <optional>
#include <string_view>

#include "common/messages.h"
#include "korset/application.h"
#include "korset/geometry.h"
#include "korset/list_output.h"
#include "korset/set_make.h"
#include "korset/set_view.h"
#include "korset/volume_scan.h"

namespace kor::korset {

namespace {

constexpr int status_no = 1;
constexpr int status_usage = 2;

// run_korset sets the name before parse_words runs, because the name decides which options are
// accepted. An empty size means --size was not given.
struct Command {
    std::string name;  // list, check, make
    bool json = false;
    bool force = false;
    bool dry_run = false;
    std::optional<std::uint64_t> size;
    std::vector<std::string> operands;
};

// Returns the status as well as printing, so a caller can report and leave in one statement.
int usage_error(DosMachine& machine, const std::string& message) {
    machine.host.err(
        shown_error_lines(machine.host, "korset: " + message + "\nTry 'korset --help' for more information.\n"));
    return status_usage;
}

// Which options each subcommand takes.
bool takes(const std::string& command, std::string_view option) {
    if (option == "--json") return command == "list";
    if (option == "--force" || option == "--dry-run") return command == "make";
    if (option == "--size") return command == "make" || command == "check";
    // Unknown options end here too, and parse_words turns the answer into a usage error. --help
    // needs no case, since run_korset deals with it before the words are parsed.
    return false;
}

// Parses the words after the subcommand; 0, or the usage error's status.
int parse_words(DosMachine& machine, const std::vector<std::string>& args, Command* command) {
    bool options_end = false;
    // Words 0 and 1 are the program and the subcommand, so parsing starts at 2.
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string word = args[i];
        // An empty word and a lone "-" count as operands, as does everything after "--".
        if (options_end || word.size() < 2 || word[0] != '-') {
            command->operands.push_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        // "--size=360k" is split into the word "--size" and the value "360k". has_value is kept
        // apart from the value so that "--size=" still counts as having one, though an empty one.
        if (std::size_t eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
            has_value = true;
        }
        // This test comes before the value is looked at, so "make --json=x" is told that make has
        // no such option, not that it takes no value.
        if (!takes(command->name, word)) {
            return usage_error(machine, "'" + command->name + "' has no option '" + word + "'");
        }
        if (word == "--size") {
            // The next word is consumed whatever it looks like: in "--size --force" the value is
            // "--force", which parse_size refuses. Advancing i keeps the value from being read
            // again as an operand.
            if (!has_value && i + 1 < args.size()) value = args[++i], has_value = true;
            std::uint64_t bytes = 0;
            if (!has_value || !parse_size(value, &bytes)) {
                return usage_error(machine, "--size wants a size of 16k to 32768k, such as 360k or 1440k");
            }
            // A repeated --size overwrites the earlier one, so the last counts.
            command->size = bytes;
        } else if (has_value) {
            // Only the three plain flags can reach this point, which is why the last branch can
            // take --dry-run as what remains.
            return usage_error(machine, "option '" + word + "' takes no value");
        } else {
            (word == "--json" ? command->json : word == "--force" ? command->force : command->dry_run) = true;
        }
    }
    return 0;
}

// A drive the user named must be mapped; unmapped is a usage error.
bool drive_mapped(DosMachine& machine, char letter) {
    if (volume_count(machine, letter) > 0) return true;
    std::string hint;
    // getenv is a callable that may be empty, so it is tested before it is called.
    if (!machine.host.getenv || !machine.host.getenv("KOR_DRIVES")) {
        hint = " (KOR_DRIVES is not set: only C:, the working folder, exists)";
    }
    machine.host.err(
        shown_error_lines(machine.host, "korset: drive " + drive_spelled(letter) + " is not valid" + hint + "\n"));
    return false;
}

int run_list_or_check(DosMachine& machine, const Command& command, const Application& app) {
    // Without --size this stays empty and examine_set gets no diskette size to measure against.
    std::optional<VolumeRoom> blank;
    if (command.size) blank = blank_diskette_room(*command.size);
    const SetView view = examine_set(machine, app, blank);
    // Names, kinds and paths come from the bill and the volumes: a terminal
    // sees them through the data filter.
    if (command.name == "check") {
        for (const std::string& problem : view.problems) {
            machine.host.out(shown_data_lines(machine.host, problem + "\n"));
        }
        // The status follows from the same list that was printed: no output and 0 go together.
        return view.problems.empty() ? 0 : status_no;
    }
    machine.host.out(shown_data_lines(machine.host, command.json ? list_json(view) : list_text(view)));
    // The view is printed even when the bill could not be read; only the status tells the two
    // cases apart.
    return view.bill_read ? 0 : status_no;
}

int run_command(DosMachine& machine, const Command& command) {
    // The operand count is settled first, so operands[0], and operands[1] for make, can be indexed
    // below.
    const std::size_t wanted = command.name == "make" ? 2 : 1;
    if (command.operands.size() != wanted) {
        return usage_error(machine, "'" + command.name + "' wants " +
                                     (wanted == 2 ? "an application and a drive" : "one application"));
    }
    Application app;
    std::string error;
    if (!parse_application(machine, command.operands[0], &app, &error)) return usage_error(machine, error);
    if (!drive_mapped(machine, app.drive)) return status_usage;
    // list and check leave here, so the target drive is parsed and checked for make alone.
    if (command.name != "make") return run_list_or_check(machine, command, app);
    char target = 0;
    if (!parse_drive(command.operands[1], &target)) {
        return usage_error(machine, "'" + command.operands[1] + "' is not a drive (such as A:)");
    }
    if (!drive_mapped(machine, target)) return status_usage;
    // parse_drive gives an upper-case letter and so does a typed drive in the application name, so
    // "a:MYAPP A:" is caught here.
    if (target == app.drive) {
        return usage_error(machine, "the set must go onto another drive than " + drive_spelled(target));
    }
    // The values are matched to MakeOptions by position, and the order is not that of Command:
    // size stands between the two flags.
    return make_set(machine, app, target, MakeOptions{command.force, command.size, command.dry_run});
}

}  // namespace

// HelpPicker relies on this layout: usage lines begin with "Usage: " or seven spaces and "korset
// ", options and subcommands are indented by two spaces, and continuation lines by at least
// twelve. The text must end in a newline, because command_help finds each line by the one that
// closes it.
std::string help_text() {
    return "Usage: korset list [--json] APP\n"
           "       korset check [--size SIZE] APP\n"
           "       korset make [--force] [--dry-run] [--size SIZE] APP DRIVE\n"
           "\n"
           "Lists, checks and makes the diskette sets of a KOR application, as appxfer\n"
           "restores them. APP is an application such as A:MYAPP (the folder A:\\MYAPP.!ap);\n"
           "every volume that KOR_DRIVES lists for its drive is read, without prompts.\n"
           "\n"
           "  list      the bill's visuals and list records in walk order, and for each\n"
           "            listed file its kind, its size and the volumes holding its parts\n"
           "  check     says what is wrong with the set, and where; nothing when it is whole\n"
           "  make      writes APP (from a hard disk) onto the volumes of DRIVE as a set\n"
           "\n"
           "  --json        list: one JSON document\n"
           "  --size SIZE   each volume holds what a blank diskette of SIZE holds\n"
           "                (bytes, or k for 1,024 bytes: 360k, 720k, 1200k, 1440k, 2880k);\n"
           "                without it make takes folder volumes as unlimited\n"
           "  --force       make: replace other applications on the volumes\n"
           "  --dry-run     make: show the plan, volume by volume; write nothing\n"
           "  --help        show this help;  --version  show the version\n"
           "\n"
           "Environment: KOR_DRIVES maps drive letters to folders and images, a drive's\n"
           "volumes separated by '|' (A=/srv/d1.img|/srv/d2.img).\n"
           "Exit status: 0 success; 1 a fault found (check), an unreadable bill (list) or\n"
           "a set not made (make); 2 a usage error.\n"
           "See korset(1).\n";
}

namespace {

// The option a help line starts with ("  --size SIZE ..." gives "--size"),
// empty for any other line.
std::string_view option_of(std::string_view line) {
    if (!line.starts_with("  --")) return {};
    line.remove_prefix(2);
    return line.substr(0, line.find_first_of(" ="));
}

bool is_usage(std::string_view line) { return line.starts_with("Usage: ") || line.starts_with("       korset "); }

// Whether a line of the whole help belongs to `command`'s own help: its
// usage line, its paragraph, the options it takes and --help. A line that
// continues the one before it (indented further) goes with it.
struct HelpPicker {
    // Held by reference, so the string must outlive the picker.
    const std::string& command;
    bool taking = false;

    bool keep(std::string_view line) {
        if (is_usage(line)) {
            // The space after the name stops a longer word with the same beginning from matching;
            // the equality covers a usage line with nothing after the name.
            const std::string_view rest = line.substr(line.find("korset "));
            return rest == "korset " + command || rest.starts_with("korset " + command + " ");
        }
        // A continuation line takes the last decision and leaves it as it was, so several in a row
        // share the fate of the line they belong to.
        if (line.starts_with("                ") || line.starts_with("            ")) return taking;
        const std::string_view option = option_of(line);
        // Each line that is neither usage nor continuation decides afresh. For check, "  --size
        // SIZE" turns taking on and "  --force" turns it off again, and a blank line turns it off
        // as well.
        taking = option.empty() ? line.starts_with("  " + command + " ")
                                : option == "--help" || takes(command, option);
        return taking;
    }
};

// Each line of the whole help that concerns `command`, under its usage.
std::string command_help(const std::string& command) {
    const std::string whole = help_text();
    HelpPicker picker{command};
    std::string usage;
    std::string body;
    std::size_t start = 0;
    while (start < whole.size()) {
        const std::size_t end = whole.find('\n', start);
        // The view points into whole, which must stay unchanged during the loop.
        const std::string_view line(whole.data() + start, end - start);
        start = end + 1;
        if (!picker.keep(line)) continue;
        if (is_usage(line)) {
            // Only the first usage line of the full help carries "Usage: ", so the prefix is put
            // back: check gives "Usage: korset check [--size SIZE] APP".
            usage = "Usage: " + std::string(line.substr(line.find("korset "))) + "\n";
        } else {
            body += std::string(line) + "\n";
        }
    }
    return usage + "\n" + body + "\nSee korset --help and korset(1).\n";
}

// `korset COMMAND --help` (or -h) anywhere before "--".
bool asks_for_help(const std::vector<std::string>& args) {
    for (std::size_t i = 2; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") return true;
    }
    return false;
}

}  // namespace

int run_korset(DosMachine& machine, const std::vector<std::string>& args) {
    if (args.size() < 2) return usage_error(machine, "a command is wanted: list, check or make");
    Command command;
    command.name = args[1];
    if (command.name != "list" && command.name != "check" && command.name != "make") {
        return usage_error(machine, "'" + command.name + "' is no command: list, check or make");
    }
    // Help comes before parsing, so it is shown with status 0 even beside a wrong option or
    // missing operands.
    if (asks_for_help(args)) {
        machine.host.out(command_help(command.name));
        return 0;
    }
    if (int rc = parse_words(machine, args, &command)) return rc;
    return run_command(machine, command);
}

}  // namespace kor::korset
