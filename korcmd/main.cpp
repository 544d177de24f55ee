// korcmd /c copy SOURCE TARGET [>FILE]: the command processor that copies
// are handed to when the machine mode asks for one.
#include <string>
#include <vector>

#include "korcmd/processor.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    kor::Host host;
    std::string error;
    if (kor::make_real_host(&host, &error) != 0) {
        host.err(error.ends_with('\n') ? error : error + "\n");
        return 2;
    }
    return kor::korcmd::run_processor(host, std::vector<std::string>(argv + 1, argv + argc));
}
