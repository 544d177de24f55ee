// What every program's main does around its own work: set up the real host
// (a bad KOR_DRIVES or KOR_MACHINE_MODE ends with its line on standard error
// and status 2), answer --help and --version, run the body with the arguments
// (argument 0 included), and turn a ProgramEnd thrown from deep inside into
// the exit status (or, for a copy stopped by a signal, into the end by that
// signal).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

using ProgramBody = std::function<int(DosMachine& machine, const std::vector<std::string>& args)>;

// What --help and --version show for one program.
struct ProgramText {
    std::string_view name;  // "appxfer"
    std::string_view help;  // the whole --help text, ending in a line feed
};

// "appxfer (KOR tools) 1.1.0\n": the --version answer.
std::string version_text(std::string_view program_name);

// Answers --help (or -h) or --version on standard output when it is the sole
// argument (args holds argument 0 first) and returns true. Any other command
// line, either option beside another argument or in another case included,
// is the program's own (false): a DOS name can never be taken for an option.
bool answer_info_option(Host& host, const std::vector<std::string>& args, const ProgramText& text);

// --help and --version are answered, with status 0, even when the settings
// are refused: they are how a user finds out what the settings should be.
int run_program_main(int argc, char** argv, const ProgramText& text, const ProgramBody& body);

}  // namespace kor
