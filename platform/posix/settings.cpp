// The two settings read once at start-up, and the real host.
#include <optional>
#include <string>

#include "platform/core/dosbox_conf.h"
#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"
#include "platform/posix/posix_internal.h"
#include "platform/core/ascii.h"

namespace kor {
namespace {

// A configuration file is small; anything far larger is not one.
constexpr std::size_t dosbox_conf_limit = 1 << 20;

// Reads a whole file named by the user (links followed) through the host.
int read_named_file(Host* host, const std::string& path, std::string* text) {
    // The path is resolved first, then split at its last slash, because the host opens a folder
    // and then a name in it: "/a/b.conf" becomes "/a" and "b.conf", "/b.conf" becomes "/" and
    // "b.conf".
    std::string real;
    if (int rc = host->real_path(path, &real)) return rc;
    const std::size_t slash = real.rfind('/');
    if (slash == std::string::npos) return 2;
    int dir = -1, fd = -1;
    if (int rc = host->open_root(slash == 0 ? "/" : real.substr(0, slash), &dir)) return rc;
    int rc = host->open_at(dir, real.substr(slash + 1), host_read, 0, &fd);
    // Closed before rc is looked at, so a failed open_at does not leave the folder open.
    host->close(dir);
    if (rc != 0) return rc;
    char block[4096];
    // got starts at 1 to enter the loop; a read of 0 bytes is the end of the file. The size is
    // tested before each read, so text passes the limit by one block at most.
    for (std::size_t got = 1; rc == 0 && got != 0 && text->size() <= dosbox_conf_limit;) {
        rc = host->read(fd, block, sizeof block, &got);
        if (rc == 0) text->append(block, got);
    }
    host->close(fd);
    // A read error goes before the size; a file of exactly the limit is still accepted.
    return rc != 0 ? rc : text->size() > dosbox_conf_limit ? 27 : 0;
}

// Control characters of a file's line are not sent to the terminal as they are.
std::string shown(const std::string& line) {
    // Bytes from 0x80 up are kept, so UTF-8 names stay readable; a line feed becomes '?', which
    // keeps the message on one line.
    std::string out = line;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

// Returns 0, or 2 with a one-line message in error. The drives of the machine are set only after
// the whole file has been parsed.
int read_dosbox_drives(DosMachine* machine, const std::string& file, std::string* error) {
    std::string text;
    if (read_named_file(&machine->host, file, &text) != 0) {
        *error = "KOR_DOSBOX_CONF: cannot read \"" + shown(file) + "\"";
        return 2;
    }
    DosboxConfPlaces places;
    const std::size_t slash = file.rfind('/');
    // "conf/dosbox.conf" gives "conf", "/dosbox.conf" gives "/", and a bare name gives an empty
    // folder.
    places.folder = slash == std::string::npos ? "" : slash == 0 ? "/" : file.substr(0, slash);
    if (!places.folder.starts_with("/")) {
        std::string cwd;
        if (machine->host.getcwd && machine->host.getcwd(&cwd)) {
            // With the working directory /work, "conf" becomes "/work/conf" and an empty folder
            // "/work". If the directory cannot be had, the folder stays relative.
            places.folder = places.folder.empty() ? cwd : cwd + "/" + places.folder;
        }
    }
    places.home = machine->host.getenv("HOME");
    DriveMap map;
    DosboxConfError bad;
    if (!parse_dosbox_conf(text, places, &map, &bad)) {
        *error = "KOR_DOSBOX_CONF: " + shown(file) + ":" + std::to_string(bad.line_number) + ": cannot read \"" +
                 shown(bad.line) + "\" (" + bad.reason + ")";
        return 2;
    }
    machine->drives = map;
    return 0;
}

// KOR_DRIVES wins whenever it is set, even to nothing; then comes a KOR_DOSBOX_CONF that is not
// empty; failing both, the working directory becomes drive C.
int read_drives(DosMachine* machine, std::string* error) {
    const std::optional<std::string> value = machine->host.getenv("KOR_DRIVES");
    if (!value) {
        const std::optional<std::string> conf = machine->host.getenv("KOR_DOSBOX_CONF");
        if (conf && !conf->empty()) return read_dosbox_drives(machine, *conf, error);
        DriveMap map;
        map.from_working_dir = true;
        std::string cwd;
        // A working directory that cannot be named can still be used as ".".
        if (!machine->host.getcwd || !machine->host.getcwd(&cwd)) cwd.assign(1, '.');
        Drive& c = *drive_of(map, 'C');
        c.mapped = true;
        c.volumes = {cwd};
        machine->drives = map;
        return 0;
    }
    DriveMap map;
    std::string bad_entry;
    if (!parse_drive_map(*value, &map, &bad_entry)) {
        *error = "KOR_DRIVES: malformed entry \"" + bad_entry + "\" (expected LETTER=PATH[|PATH...] entries separated by \";\")";
        return 2;
    }
    machine->drives = map;
    return 0;
}

// The whole value must match, letter case aside: "OS2" is taken, while " 1" and an empty value are
// refused. Unset means os2.
int read_machine_mode(DosMachine* machine, std::string* error) {
    const std::optional<std::string> value = machine->host.getenv("KOR_MACHINE_MODE");
    if (!value) {
        machine->mode = MachineMode::os2;
        return 0;
    }
    const std::string mode = lower_ascii(*value);
    if (mode == "0" || mode == "dos") {
        machine->mode = MachineMode::dos;
    } else if (mode == "1" || mode == "os2") {
        machine->mode = MachineMode::os2;
    } else if (mode == "2" || mode == "os2dos" || mode == "dosbox") {  // dosbox: the old name
        machine->mode = MachineMode::os2dos;
    } else {
        *error = "KOR_MACHINE_MODE: unknown mode \"" + *value + "\" (0 or dos, 1 or os2, 2 or os2dos)";
        return 2;
    }
    return 0;
}

}  // namespace

// The drives are read first, so when both settings are bad the message is about the drives.
int read_host_settings(DosMachine* machine, std::string* error) {
    if (read_drives(machine, error) != 0) return 2;
    return read_machine_mode(machine, error);
}

// The host's members must be filled before the settings are read, because reading them goes
// through the host's getenv, getcwd and file calls.
int make_real_host(DosMachine* machine, std::string* error) {
    fill_posix_ops(&machine->host);
    fill_posix_console(&machine->host);
    return read_host_settings(machine, error);
}

}  // namespace kor
