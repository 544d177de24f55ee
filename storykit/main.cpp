// storykit [copyoff | drive]: installs the storytelling component, or copies
// it onto diskettes that can install it.
#include <string>
#include <vector>

#include "common/program_end.h"
#include "platform/host.h"
#include "storykit/installer.h"
#include "storykit/startup.h"

int main(int argc, char** argv) {
    kor::Host host;
    std::string error;
    if (kor::make_real_host(&host, &error) != 0) {
        host.err(error + "\n");
        return 2;
    }
    kor::storykit::Installer installer;
    installer.console = kor::Console{&host, kor::catalogue_b()};
    std::vector<std::string> args(argv, argv + argc);
    try {
        return kor::storykit::run_storykit(installer, args);
    } catch (const kor::ProgramEnd& end) {
        return end.status;
    }
}
