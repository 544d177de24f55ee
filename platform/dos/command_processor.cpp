#include "platform/dos/command_processor.h"

#include <optional>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_path.h"
#include "platform/core/drive_map.h"
#include "platform/core/ascii.h"

namespace kor {
namespace {

// A drive prefix or a backslash marks a DOS path ("C:\KORCMD", "\BIN\CMD");
// any other name with a slash is a host path.
bool is_dos_path(const std::string& name) {
    const bool drive = name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
    return drive || name.find('\\') != std::string::npos;
}

// The places a bare name is looked for along PATH, in order. An empty entry
// is the working directory, as for any program search.
std::vector<std::string> along_path(DosMachine& machine, const std::string& name) {
    std::vector<std::string> found;
    const std::optional<std::string> path = machine.host.getenv("PATH");
    if (!path) return found;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path->find(':', start);
        std::string dir = path->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir.assign(1, '.');  // (assigning "." trips a false GCC 12 warning)
        found.push_back(dir + "/" + name);
        if (end == std::string::npos) return found;
        start = end + 1;
    }
}

std::vector<std::string> comspec_candidates(DosMachine& machine, const std::string& comspec) {
    if (is_dos_path(comspec)) {
        std::string host_path;
        if (resolve_host_path(machine, comspec, &host_path) != 0) return {};
        return {host_path};
    }
    if (comspec.find('/') != std::string::npos) return {comspec};
    return along_path(machine, comspec);
}

// Our own command processor stands beside the running program, or on PATH.
std::vector<std::string> korcmd_candidates(DosMachine& machine) {
    std::vector<std::string> found;
    const std::string self = machine.host.self_path ? machine.host.self_path() : std::string();
    const std::size_t slash = self.rfind('/');
    if (slash != std::string::npos) found.push_back(self.substr(0, slash + 1) + "korcmd");
    for (std::string& p : along_path(machine, "korcmd")) found.push_back(std::move(p));
    return found;
}

// The command processor reads KOR_DRIVES afresh and would take each set's
// first volume for the one in the drive: after a media change it is told
// the drives as they stand, so that it copies from the diskette the user
// has just put in. Before any change the value goes to it as it was given.
std::vector<std::string> child_environment(const DosMachine& machine) {
    if (machine.drives.from_working_dir || !holds_later_volumes(machine.drives)) return {};
    return {"KOR_DRIVES=" + drive_map_value(machine.drives)};
}

// The exit status of the first candidate that is a file and could be
// started, or -1.
int run_first(DosMachine& machine, const std::vector<std::string>& candidates, const std::vector<std::string>& args) {
    const std::vector<std::string> env = child_environment(machine);
    for (const std::string& program : candidates) {
        HostStat st;
        if (machine.host.stat_path(program, &st) != 0 || st.is_dir) continue;
        const int status = machine.host.spawn(program, args, env);
        if (status >= 0) return status;
    }
    return -1;
}

}  // namespace

int run_command_processor(DosMachine& machine, const std::string& command_line) {
    // The program it starts takes the images' locks itself: what this
    // program's volumes hold for the operation in hand is let go first.
    file_operation_waits(machine);
    // Whatever runs may change the volumes: nothing kept of them is trusted after.
    struct Afterwards {
        DosMachine& machine;
        ~Afterwards() { others_may_have_written(machine); }
    } afterwards{machine};
    const std::vector<std::string> args = {"/c", command_line};
    const std::optional<std::string> comspec = machine.host.getenv("COMSPEC");
    if (comspec && !comspec->empty()) {
        const int status = run_first(machine, comspec_candidates(machine, *comspec), args);
        if (status >= 0) return status;
    }
    return run_first(machine, korcmd_candidates(machine), args);
}

}  // namespace kor
