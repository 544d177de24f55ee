// Times the copy engine on one host file: copy_bench ITERATIONS SOURCE TARGET
// (host paths). Prints the mean nanoseconds per copy_file on one line, so
// that copy_bench.sh can set it beside cp. With ITERATIONS 1 it is one
// copy per process, as cp is.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/dos/dos_machine.h"
#include "common/copy_engine.h"
#include "platform/core/host.h"

namespace {

std::string dir_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string name_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: copy_bench ITERATIONS SOURCE TARGET\n";
        return 2;
    }
    const long iterations = std::strtol(argv[1], nullptr, 10);
    const std::string source = argv[2], target = argv[3];
    kor::Host host;
    kor::fill_posix_ops(&host);
    kor::DosMachine machine{host};
    std::string bad;
    if (!kor::parse_drive_map("S=" + dir_of(source) + ";T=" + dir_of(target), &machine.drives, &bad)) {
        std::cerr << "copy_bench: cannot map " << bad << "\n";
        return 2;
    }
    const std::string dos_source = "S:\\" + name_of(source), dos_target = "T:\\" + name_of(target);

    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        if (int rc = kor::copy_file(machine, dos_target, dos_source)) {
            std::cerr << "copy_bench: copy_file failed with " << rc << "\n";
            return 1;
        }
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / iterations << "\n";
    return 0;
}
