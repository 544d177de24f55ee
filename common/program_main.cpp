/*
 * Wraps a program's body: sets up the machine, tries the information options, reports refused
 * settings and turns a thrown ProgramEnd into an exit.
 */
#include "common/program_main.h"

#include "common/messages.h"
#include "common/program_end.h"
#include "platform/core/interrupts.h"

namespace kor {

std::string version_text(std::string_view program_name) {
    return std::string(program_name) + " (KOR tools) " KOR_VERSION "\n";
}

bool answer_info_option(Host& host, const std::vector<std::string>& args, const ProgramText& text) {
    // Two means argument 0 and one more; the check also keeps args[1] in range for an empty list.
    if (args.size() != 2) return false;
    if (args[1] == "--help" || args[1] == "-h") {
        host.out(std::string(text.help));
        return true;
    }
    if (args[1] == "--version") {
        host.out(version_text(text.name));
        return true;
    }
    return false;
}

int run_program_main(int argc, char** argv, const ProgramText& text, const ProgramBody& body) {
    Host host;
    DosMachine machine{host};
    std::string error;
    // The result is held, not acted on, until the options have had their chance.
    const int settings = make_real_host(&machine, &error);
    // An argc of zero or less gives an empty list without stepping through argv.
    std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
    if (answer_info_option(host, args, text)) return 0;
    if (settings != 0) {
        // The refused value is the environment's: shown through the filter.
        host.err(shown_error_lines(host, error.ends_with('\n') ? error : error + "\n"));
        return 2;
    }
    try {
        return body(machine, args);
    } catch (const ProgramEnd& end) {
        if (end.signal != 0) end_by_signal(end.signal);
        return end.status;
    }
}

}  // namespace kor
