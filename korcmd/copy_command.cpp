#include "korcmd/copy_command.h"

#include <memory>

#include "common/messages.h"
#include "common/program_end.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "platform/dos/dos_path.h"
#include "platform/core/terminal_text.h"
#include "platform/core/interrupts.h"

namespace kor::korcmd {

namespace {

constexpr std::size_t block_size = 128 * 1024;
constexpr int device_full = 28;
const std::string copied_one = "        1 file(s) copied\n";
const std::string copied_none = "        0 file(s) copied\n";

std::string failed(const std::string& error_line) { return error_line + "\n" + copied_none; }

std::string name_of(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ends_in_separator(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace

// A directory target receives the source's name. Empty when a target
// ending in a separator names no directory: the copy must not become a file
// of the directory's name.
std::string copy_target(DosMachine& machine, const CopyCommand& command) {
    HostStat st;
    bool is_dir = file_stat(machine, command.target, &st) == 0 && st.is_dir;
    if (!is_dir) return ends_in_separator(command.target) ? std::string() : command.target;
    std::string target = command.target;
    if (!ends_in_separator(target) && target.back() != ':') target += '\\';
    return target + name_of(command.source);
}

namespace {

enum class Failure { none, read, write, interrupted };

// 0, or the error of the failing read or write in *error; a signal that
// asks the program to stop ends the copy between blocks (*error: the signal).
Failure pump(DosFile& in, DosFile& out, int* error) {
    std::unique_ptr<char[]> block(new char[block_size]);
    for (;;) {
        if ((*error = take_interrupt()) != 0) return Failure::interrupted;
        std::size_t got = 0;
        if ((*error = file_read(in, block.get(), block_size, &got)) != 0) return Failure::read;
        if (got == 0) return Failure::none;
        if ((*error = file_write(out, std::string_view(block.get(), got))) != 0) return Failure::write;
        if (got < block_size) return Failure::none;
    }
}

}  // namespace

std::string run_copy(DosMachine& machine, const CopyCommand& command, bool for_terminal) {
    FileOperation operation(machine);  // source and target are looked up once
    auto shown = [for_terminal](const std::string& name) {
        return for_terminal ? shown_on_terminal(name) : name;
    };
    const std::string not_found = "File not found - " + shown(command.source);
    const std::string not_created = "File creation error - " + shown(command.target);
    HostStat source;
    if (file_stat(machine, command.source, &source) != 0 || source.is_dir) return failed(not_found);
    const std::string target = copy_target(machine, command);
    if (target.empty()) return failed(not_created);
    if (same_file(machine, command.source, target)) return failed("File cannot be copied onto itself");

    InterruptWatch watch;
    DosFile in, out;
    if (file_open(machine, command.source, FileMode::read, false, &in) != 0) return failed(not_found);
    // As private as its source, less the umask, as cp makes it.
    HostStat opened;
    const std::uint32_t permissions = file_info(in, &opened) == 0 ? opened.permissions & 0777 : new_file_permissions;
    if (file_open(machine, target, FileMode::write, false, &out, permissions) != 0) return failed(not_created);
    file_stamp_writes(out, WriteStamp{source.mtime_sec, source.mtime_nsec});
    int error = 0;
    Failure failure = pump(in, out, &error);
    // The copy is the source with its time: one without it would pass for
    // unchanged or changed wrongly, so it fails as the copy engine's does.
    // The stamp goes on the open file once every byte is written.
    bool stamp_refused = false;
    if (failure == Failure::none) {
        stamp_refused = set_file_stamp(out, WriteStamp{source.mtime_sec, source.mtime_nsec}) != 0;
    }
    int closed = file_close(out);
    // An image may hold its writes back until the operation ends, where a
    // failure reaches no one (an archival image's write-back): forced here,
    // a medium that did not take the copy fails it. A folder has nothing
    // held back.
    if (closed == 0 && failure == Failure::none && !stamp_refused) closed = sync_medium_of(machine, target);
    if (failure == Failure::none && closed != 0) {
        failure = Failure::write;
        error = closed;
    }
    if (failure != Failure::none || stamp_refused) {
        file_delete(machine, target);  // a partial copy must not stay behind
        if (failure == Failure::interrupted) throw ProgramEnd{1, error};
        if (failure == Failure::read) return failed(not_found);
        return failed(error == device_full ? "Insufficient disk space" : not_created);
    }
    return copied_one;
}

}  // namespace kor::korcmd
