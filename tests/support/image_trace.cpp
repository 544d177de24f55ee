#include "tests/support/image_trace.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/fake_host.h"

namespace kor::testing {

namespace {

const char* const traced = "trace=write,pwrite64,pwritev,pwritev2,fsync,fdatasync,sync_file_range";

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// "1234  pwrite64(3, ...) = 512" → "pwrite64"; "" for anything else.
std::string call_of(const std::string& line) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    if (at == std::string::npos) return "";
    const std::size_t paren = line.find('(', at);
    if (paren == std::string::npos) return "";
    std::string name = line.substr(at, paren - at);
    const std::size_t eq = line.rfind(" = ");
    if (eq != std::string::npos && line.compare(eq + 3, 2, "-1") == 0) name += " failed";
    return name;
}

}  // namespace

bool ImageTrace::synced_after_last_write() const {
    std::size_t last_write = calls.size(), last_sync = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].find("write") != std::string::npos) last_write = i;
        if (calls[i] == "fsync" || calls[i] == "fdatasync") last_sync = i;
    }
    return last_write != calls.size() && last_sync != calls.size() && last_sync > last_write;
}

ImageTrace trace_image_calls(const std::string& image, const std::string& program,
                             const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             const std::string& cwd, const std::string& input, const std::string& argv0) {
    ImageTrace trace;
    const std::string strace = "/usr/bin/strace", bash = "/bin/bash";
    if (!executable(strace) || !executable(bash)) {
        trace.skipped = "needs strace and bash";
        return trace;
    }
    TempDir dir;
    const std::string log = dir.path + "/trace.log";
    // bash's exec -a gives the program the argument 0 it would have had.
    std::vector<std::string> full = {"-f", "-qq", "-e", traced, "-e", "signal=none", "-P", image, "-o", log,
                                     bash, "-c",  "exec -a \"$0\" \"$@\"", argv0.empty() ? program : argv0, program};
    full.insert(full.end(), args.begin(), args.end());
    // The leak check of a sanitized build cannot run under a tracer: it
    // would fail a run that went well.
    std::map<std::string, std::string> traced_env = env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    traced_env["ASAN_OPTIONS"] = std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                                 "detect_leaks=0";
    trace.run = run_program(strace, full, traced_env, cwd, input, "", 20000);
    const std::string text = read_host_file(log);
    if (text.empty() && trace.run.err.find("strace:") != std::string::npos) {
        trace.skipped = "strace cannot trace here: " + trace.run.err;
        return trace;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string call = call_of(line);
        if (!call.empty()) trace.calls.push_back(call);
    }
    return trace;
}

}  // namespace kor::testing
