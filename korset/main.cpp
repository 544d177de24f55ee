// korset list|check|make: the diskette sets of a KOR application.
#include "platform/dos/dos_machine.h"
#include "common/program_main.h"
#include "korset/cli.h"

int main(int argc, char** argv) {
    const std::string help = kor::korset::help_text();
    const kor::ProgramText text{"korset", help};
    return kor::run_program_main(argc, argv, text, [](kor::DosMachine& machine, const std::vector<std::string>& args) {
        return kor::korset::run_korset(machine, args);
    });
}
