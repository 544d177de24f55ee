// appxfer [source [target]]: saves or restores one KOR application.
#include <string>
#include <vector>

#include "appxfer/entry.h"
#include "common/program_end.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    kor::Host host;
    std::string error;
    if (kor::make_real_host(&host, &error) != 0) {
        host.err(error.ends_with('\n') ? error : error + "\n");
        return 2;
    }
    kor::appxfer::RunState state;
    state.console = kor::Console{&host, kor::catalogue_a()};
    std::vector<std::string> args(argv + (argc > 0 ? 1 : argc), argv + argc);
    try {
        return kor::appxfer::run_appxfer(state, args);
    } catch (const kor::ProgramEnd& end) {
        return end.status;
    }
}
