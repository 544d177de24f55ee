// Keyboard input with the Escape rule, and the run timer.
#include "common/keyboard.h"
#include "common/message_ids.h"

#include <cstdint>
#include <string>

#include "common/program_end.h"
#include "platform/dos/dos_files.h"

namespace kor {

namespace {

std::string two_digits(std::int64_t n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

void read_line(const Console& console, LineBuffer& buffer) {
    file_operation_waits(*console.machine);
    buffer.count = 0;
    std::string line;
    bool got = console.machine->host.read_line(buffer.capacity, &line);
    if (got) {
        // The answer is read as a NUL-terminated text, so nothing after an
        // embedded NUL ever reaches a path or a message.
        if (auto nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
        std::size_t room = buffer.capacity > 0 ? buffer.capacity - 1u : 0u;
        if (line.size() > room) line.resize(room);
        buffer.text = line;
        buffer.count = static_cast<std::uint8_t>(line.size());
    }
    new_line(console);
    // End of input counts as Escape: a program must never loop on an
    // exhausted input, re-asking a question nobody can answer.
    bool cancel = !got || (!buffer.text.empty() && (buffer.text[0] == '\r' || buffer.text[0] == key_escape));
    if (cancel) {
        new_line(console);
        msg_line(console, msg_cancelled);
        throw ProgramEnd{1};
    }
}

void discard_typeahead(const Console& console) {
    while (console.machine->host.read_key(false) >= 0) {
    }
}

int wait_for_key(const Console& console) {
    file_operation_waits(*console.machine);
    int key = console.machine->host.read_key(true);
    // End of input (or a read that delivered nothing) is a cancel, so that a
    // caller re-asking for a diskette cannot loop on an exhausted input.
    if (key < 0) return key_escape;
    return key & 0xFF;
}

bool poll_escape(const Console& console) {
    for (;;) {
        int key = console.machine->host.read_key(false);
        if (key < 0) return false;
        if (key == key_escape) return true;
    }
}

void alert_beep(const Console& console) { console.machine->host.bell(); }

int run_timed(const Console& console, const std::function<int()>& work) {
    std::int64_t start = console.machine->host.now_seconds();
    int result = work();
    std::int64_t elapsed = console.machine->host.now_seconds() - start;
    // A clock set back during the run must not print a negative time.
    if (elapsed < 0) elapsed = 0;
    console.machine->host.out("\nRunning time(mins:secs): " + std::to_string(elapsed / 60) + ":" +
                      two_digits(elapsed % 60) + "\n");
    return result;
}

}  // namespace kor
