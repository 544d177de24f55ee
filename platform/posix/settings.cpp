// The two settings read once at start-up, and the real host.
#include <optional>
#include <string>

#include "platform/core/host.h"
#include "platform/posix/posix_internal.h"
#include "platform/core/ascii.h"

namespace kor {
namespace {

int read_drives(Host* host, std::string* error) {
    const std::optional<std::string> value = host->getenv("KOR_DRIVES");
    if (!value) {
        DriveMap map;
        map.from_working_dir = true;
        std::string cwd;
        // A working directory that cannot be named can still be used as ".".
        if (!host->getcwd || !host->getcwd(&cwd)) cwd.assign(1, '.');
        Drive& c = *drive_of(map, 'C');
        c.mapped = true;
        c.volumes = {cwd};
        host->drives = map;
        return 0;
    }
    DriveMap map;
    std::string bad_entry;
    if (!parse_drive_map(*value, &map, &bad_entry)) {
        *error = "KOR_DRIVES: malformed entry \"" + bad_entry + "\" (expected LETTER=PATH[|PATH...] entries separated by \";\")";
        return 2;
    }
    host->drives = map;
    return 0;
}

int read_machine_mode(Host* host, std::string* error) {
    const std::optional<std::string> value = host->getenv("KOR_MACHINE_MODE");
    if (!value) {
        host->machine_mode = 1;
        return 0;
    }
    const std::string mode = lower_ascii(*value);
    if (mode == "0" || mode == "dos") {
        host->machine_mode = 0;
    } else if (mode == "1" || mode == "os2") {
        host->machine_mode = 1;
    } else if (mode == "2" || mode == "os2dos" || mode == "dosbox") {  // dosbox: the old name
        host->machine_mode = 2;
    } else {
        *error = "KOR_MACHINE_MODE: unknown mode \"" + *value + "\" (0 or dos, 1 or os2, 2 or os2dos)";
        return 2;
    }
    return 0;
}

}  // namespace

int read_host_settings(Host* host, std::string* error) {
    if (read_drives(host, error) != 0) return 2;
    return read_machine_mode(host, error);
}

int make_real_host(Host* host, std::string* error) {
    fill_posix_ops(host);
    fill_posix_console(host);
    return read_host_settings(host, error);
}

}  // namespace kor
