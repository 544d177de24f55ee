#include "platform/posix/terminal_input.h"

#include <cstddef>

#include "platform/core/host.h"

namespace kor {
namespace {

int next_byte(TerminalKeys& keys, int timeout_ms) {
    if (keys.pending != byte_timeout) {
        const int byte = keys.pending;
        keys.pending = byte_timeout;
        return byte;
    }
    return keys.source(timeout_ms);
}

// Control sequence: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F,
// one final byte 0x40-0x7E. The console's "ESC [ [ A" function keys end one
// byte after the second '['. A sequence cut short by a pause ends there.
void skip_control_sequence(TerminalKeys& keys) {
    int byte = keys.source(escape_follow_ms);
    if (byte == '[') {
        keys.source(escape_follow_ms);
        return;
    }
    while (byte >= 0x20 && byte <= 0x3F) byte = keys.source(escape_follow_ms);
    // byte is now the final byte, a pause, or the end: nothing more belongs to the key.
}

}  // namespace

int next_terminal_key(TerminalKeys& keys, int timeout_ms) {
    const int first = next_byte(keys, timeout_ms);
    if (first == byte_timeout) return key_none;
    if (first == byte_end) return key_end;
    if (first != key_escape) return first;
    const int second = keys.source(escape_follow_ms);
    if (second == '[') {
        skip_control_sequence(keys);
        return 0;
    }
    if (second == 'O') {
        keys.source(escape_follow_ms);
        return 0;
    }
    // A lone Escape; whatever came after it (a key or the end) is the next key.
    if (second != byte_timeout) keys.pending = second;
    return key_escape;
}

namespace {

bool is_printable(int key) { return key >= 0x20 && key <= 0x7E; }

void erase_chars(const LineEditorIo& io, std::string* line, std::size_t n) {
    std::string rubout;
    for (std::size_t i = 0; i < n && !line->empty(); ++i) {
        line->pop_back();
        rubout += "\b \b";
    }
    if (!rubout.empty()) io.echo(rubout);
}

}  // namespace

bool edit_terminal_line(const LineEditorIo& io, int capacity, std::string* line) {
    line->clear();
    const std::size_t keep = capacity > 1 ? static_cast<std::size_t>(capacity - 1) : 0;
    for (;;) {
        const int key = io.next_key();
        if (key == key_end) {
            line->clear();
            return false;
        }
        if (key == '\r' || key == '\n') return true;
        if (key == key_escape) {
            if (line->empty()) {
                line->assign(1, static_cast<char>(key_escape));
                return true;
            }
            erase_chars(io, line, line->size());
        } else if (key == '\b' || key == 0x7F) {
            erase_chars(io, line, 1);
        } else if (is_printable(key)) {
            if (line->size() >= keep) {
                io.bell();
                continue;
            }
            line->push_back(static_cast<char>(key));
            io.echo(std::string(1, static_cast<char>(key)));
        }
    }
}

}  // namespace kor
