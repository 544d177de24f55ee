// korset list|check|make: the diskette sets of a KOR application.
#include "common/program_main.h"
#include "korset/cli.h"

int main(int argc, char** argv) {
    return kor::run_program_main(argc, argv, [](kor::Host& host, const std::vector<std::string>& args) {
        return kor::korset::run_korset(host, args);
    });
}
