// A Host for tests: real files (in temp directories mapped as drives), a
// scripted console, a settable clock and memory figure, and an environment
// of its own. Single members of `host` can be replaced to inject faults.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/messages.h"
#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::testing {

struct FakeConsole {
    std::string out;               // everything written to standard output
    std::string err;               // everything written to standard error
    std::string input;             // bytes read in order, as from a pipe
    std::size_t input_pos = 0;
    std::deque<int> typed_ahead;   // keys already waiting (drained / polled)
    int bells = 0;
    std::int64_t now = 1000000;    // now_seconds()
    // The zone of local_time() and local_seconds(): seconds east of UTC, no
    // daylight saving, whatever the test machine's zone.
    std::int64_t utc_offset = 0;
    std::optional<std::uint32_t> memory;  // available_memory(); unset: 65535
    std::map<std::string, std::string> env;
    std::string self_path;         // self_path(); default: KOR_BIN_DIR/korcmd's folder
};

struct FakeHost {
    // The procedures live on the heap so that a FakeHost can be returned and
    // moved while `host` and `machine` still refer to them.
    std::unique_ptr<Host> procedures = std::make_unique<Host>();
    Host& host = *procedures;  // fakes and fault injectors wrap its members
    DosMachine machine{host};  // the run the programs see, on `host`
    std::shared_ptr<FakeConsole> console;
    // A Console for a catalogue, bound to this machine.
    Console with(MessageCatalogue catalogue) { return Console{&machine, catalogue}; }
};

// POSIX file operations, the scripted console, no drives mapped, machine
// mode 1. Pipe rules apply to `input`: a line ends at LF (a CR before it is
// dropped), bytes beyond capacity - 1 are discarded, end of input ends a
// line read (false) and a key wait (key_end). Non-blocking key reads take
// `typed_ahead` only. Standard output is not a terminal; a test of the
// terminal's rules sets host.out_is_terminal.
FakeHost make_fake_host();

// A scratch directory removed (recursively) when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    // Below `base` (which must exist) instead of TMPDIR or /tmp.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Creates path/rel (and its parents) as a directory; returns its host path.
    std::string make_dir(const std::string& rel) const;
    // Writes a file path/rel (parents made); returns its host path.
    std::string write_file(const std::string& rel, const std::string& bytes) const;
};

// Maps `letter` to the given volumes (host directories, made if absent).
void map_drive(DosMachine& machine, char letter, const std::vector<std::string>& volumes);
// Maps `letter` to image files, as they are (nothing is made).
void map_image_drive(DosMachine& machine, char letter, const std::vector<std::string>& images);

// Whole-file helpers on host paths.
std::string read_host_file(const std::string& path);
bool host_file_exists(const std::string& path);
void set_host_mtime(const std::string& path, std::int64_t sec);
std::int64_t host_mtime(const std::string& path);

}  // namespace kor::testing
