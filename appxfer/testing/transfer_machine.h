// Test fixture: a machine of temp directories mapped as drives, on which the
// built appxfer runs as a user would run it (names on the command line, keys
// on a pipe), and the expected lines of its output.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::appxfer::testing {

using kor::testing::RunResult;

// C: is a hard disk (the working directory's drive); A: a diskette drive
// holding `volumes` diskettes in set order.
struct Machine {
    kor::testing::TempDir tmp;
    std::string c;
    std::vector<std::string> a;

    explicit Machine(int volumes = 1) {
        c = tmp.make_dir("c");
        for (int v = 1; v <= volumes; ++v) a.push_back(tmp.make_dir("d" + std::to_string(v)));
    }

    std::string drives() const {
        std::string value = "C=" + c + ";A=";
        for (std::size_t v = 0; v < a.size(); ++v) value += (v ? "|" : "") + a[v];
        return value;
    }

    // Writes a file below a host directory (parents made) and returns its path.
    static std::string put(const std::string& dir, const std::string& rel, const std::string& bytes) {
        kor::testing::write_bill_file(dir + "/" + rel, bytes);
        return dir + "/" + rel;
    }

    RunResult run(const std::vector<std::string>& args, const std::string& input = "", const std::string& mode = "1",
                  const std::map<std::string, std::string>& extra_env = {}) const {
        std::map<std::string, std::string> env{{"KOR_DRIVES", drives()}, {"KOR_MACHINE_MODE", mode}};
        for (const auto& [k, v] : extra_env) env[k] = v;
        return kor::testing::run_program(kor::testing::program_path("appxfer"), args, env, c, input);
    }
};

// The output after the five-line start notice, with the running time's
// figures (which depend on the machine's speed) written as M:SS.
inline std::string transcript(const std::string& out) {
    std::size_t at = 0;
    for (int line = 0; line < 5 && at != std::string::npos; ++line) {
        at = out.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    std::string rest = at == std::string::npos ? std::string() : out.substr(at);
    const std::string timer = "Running time(mins:secs): ";
    if (std::size_t t = rest.find(timer); t != std::string::npos) {
        std::size_t end = rest.find('\n', t);
        rest.replace(t + timer.size(), end - t - timer.size(), "M:SS");
    }
    return rest;
}

inline const std::string timer_line = "\nRunning time(mins:secs): M:SS\n";

inline std::string copy_line(const std::string& path, const std::string& target) {
    std::string padded = path;
    if (padded.size() < 28) padded.append(28 - padded.size(), ' ');
    return "  Copy   " + padded + " to " + target + "\n";
}

inline std::string request_lines(int volume, const std::string& drive = "A:") {
    return "\nInsert diskette " + std::to_string(volume) + " in drive " + drive + "\nPress any key to continue.\n";
}

inline std::string host_file(const std::string& path) { return kor::testing::read_host_file(path); }
inline bool host_exists(const std::string& path) { return kor::testing::host_file_exists(path); }

// The names of a directory's entries, sorted.
inline std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A bill with one list visual of `records`.
inline kor::testing::BuiltBill list_bill(const std::vector<kor::testing::ListSpec>& records,
                                         const std::string& own_path = "C:\\MYAPP.!ap\\MYAPP._bm") {
    kor::testing::BillSpec spec;
    spec.own_path = own_path;
    spec.visuals.push_back({"APLL   ", records, std::nullopt});
    return kor::testing::build_bill(spec);
}

}  // namespace kor::appxfer::testing
