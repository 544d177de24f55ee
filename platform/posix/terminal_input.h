// Keyboard input when standard input is a terminal in non-canonical, no-echo
// mode: telling a lone Escape from the escape sequence of a cursor or
// function key, and our own line editor. Both work over plain byte and key
// sources, so the rules can be tested without a terminal.
#pragma once

#include <functional>
#include <string>

namespace kor {

// One byte from the terminal, waiting at most timeout_ms (-1: no limit).
// Returns 0..255, byte_timeout when nothing came in time, byte_end when the
// terminal cannot be read any more (hung up).
using TimedByteSource = std::function<int(int timeout_ms)>;
constexpr int byte_timeout = -1;
constexpr int byte_end = -2;

// The bytes of a key's escape sequence follow its Escape within this time;
// a user's own next key after a lone Escape comes later.
constexpr int escape_follow_ms = 100;

struct TerminalKeys {
    TimedByteSource source;
    int pending = byte_timeout;  // a byte read after a lone Escape, not yet delivered
};

// The next key: 0..255 for a byte, 27 for a lone Escape, 0 for a whole escape
// sequence (ESC [ ... final, ESC O x), which is consumed. key_none (host.h)
// when no key started within timeout_ms, key_end when the terminal is gone.
int next_terminal_key(TerminalKeys& keys, int timeout_ms);

struct LineEditorIo {
    std::function<int()> next_key;                   // as next_terminal_key without limit
    std::function<void(const std::string&)> echo;  // to the screen
    std::function<void()> bell;
};

// Reads an edited line: printable characters are echoed and stored up to
// capacity - 1, a further one is refused with the bell; Backspace and DEL
// erase the last character; CR or LF ends the line and is not stored. Escape
// on an empty line (the first key, or after all was erased) ends it as the
// line "\x1b"; Escape after typing erases what was typed. Other keys
// (control characters, cursor and function keys) are ignored. Returns false, with *line
// empty, when the terminal goes away.
bool edit_terminal_line(const LineEditorIo& io, int capacity, std::string* line);

}  // namespace kor
