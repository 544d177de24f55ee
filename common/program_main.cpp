#include "common/program_main.h"

#include "common/program_end.h"
#include "platform/interrupts.h"

namespace kor {

int run_program_main(int argc, char** argv, const ProgramBody& body) {
    Host host;
    std::string error;
    if (make_real_host(&host, &error) != 0) {
        host.err(error.ends_with('\n') ? error : error + "\n");
        return 2;
    }
    std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
    try {
        return body(host, args);
    } catch (const ProgramEnd& end) {
        if (end.signal != 0) end_by_signal(end.signal);
        return end.status;
    }
}

}  // namespace kor
