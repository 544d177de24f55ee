// storykit [copyoff | drive]: installs the storytelling component, or copies
// it onto diskettes that can install it.
#include "platform/dos/dos_machine.h"
#include "common/program_main.h"
#include "storykit/help_text.h"
#include "storykit/installer.h"
#include "storykit/startup.h"

int main(int argc, char** argv) {
    const kor::ProgramText text{"storykit", kor::storykit::help_text};
    return kor::run_program_main(argc, argv, text, [](kor::DosMachine& machine, const std::vector<std::string>& args) {
        kor::storykit::Installer installer;
        installer.console = kor::Console{&machine, kor::catalogue_b()};
        return kor::storykit::run_storykit(installer, args);
    });
}
