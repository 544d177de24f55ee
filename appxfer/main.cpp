// appxfer [source [target]]: saves or restores one KOR application.
#include "platform/dos/dos_machine.h"
#include "appxfer/entry.h"
#include "appxfer/help_text.h"
#include "common/program_main.h"

// Builds a fresh run state with its console and returns what run_appxfer makes of the names after
// the first argument.
int main(int argc, char** argv) {
    const kor::ProgramText text{"appxfer", kor::appxfer::help_text};
    return kor::run_program_main(argc, argv, text, [](kor::DosMachine& machine, const std::vector<std::string>& args) {
        kor::appxfer::RunState state;
        state.console = kor::Console{&machine, kor::catalogue_a()};
        // Stepping past the first element needs one to exist, so an empty list gives no names.
        const std::vector<std::string> names(args.begin() + (args.empty() ? 0 : 1), args.end());
        return kor::appxfer::run_appxfer(state, names);
    });
}
