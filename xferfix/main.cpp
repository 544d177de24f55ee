// xferfix SOURCE-BILL TARGET-BILL: the last step of a restore from tape.
#include <string>

#include "common/program_end.h"
#include "platform/host.h"
#include "xferfix/restore_completion.h"

int main(int argc, char** argv) {
    kor::Host host;
    std::string error;
    if (kor::make_real_host(&host, &error) != 0) {
        host.err(error.ends_with('\n') ? error : error + "\n");
        return 2;
    }
    if (argc < 3) {
        host.err("usage: xferfix SOURCE-BILL TARGET-BILL\n");
        return 1;
    }
    const kor::Console console{&host, kor::catalogue_a()};
    try {
        return kor::xferfix::complete_restore(console, argv[1], argv[2]);
    } catch (const kor::ProgramEnd& end) {
        return end.status;
    }
}
