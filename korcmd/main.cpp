// korcmd /c copy SOURCE TARGET [>FILE]: the command processor that copies
// are handed to when the machine mode asks for one.
#include "platform/dos/dos_machine.h"
#include "common/program_main.h"
#include "korcmd/help_text.h"
#include "korcmd/processor.h"

int main(int argc, char** argv) {
    const kor::ProgramText text{"korcmd", kor::korcmd::help_text};
    return kor::run_program_main(argc, argv, text, [](kor::DosMachine& machine, const std::vector<std::string>& args) {
        const std::vector<std::string> words(args.begin() + (args.empty() ? 0 : 1), args.end());
        return kor::korcmd::run_processor(machine, words);
    });
}
