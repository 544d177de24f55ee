// xferfix SOURCE-BILL TARGET-BILL: the last step of a restore from tape.
#include "platform/dos/dos_machine.h"
#include "common/program_main.h"
#include "xferfix/help_text.h"
#include "xferfix/restore_completion.h"

// Hands the argument check and the restore to the shared program start-up as a callback, whose
// return value becomes the exit status. The paths are args[1] and args[2], so two of them need a
// size of 3.
int main(int argc, char** argv) {
    const kor::ProgramText text{"xferfix", kor::xferfix::help_text};
    return kor::run_program_main(argc, argv, text, [](kor::DosMachine& machine, const std::vector<std::string>& args) {
        if (args.size() < 3) {
            machine.host.err("usage: xferfix SOURCE-BILL TARGET-BILL\n");
            return 1;
        }
        const kor::Console console{&machine, kor::catalogue_a()};
        return kor::xferfix::complete_restore(console, args[1], args[2]);
    });
}
