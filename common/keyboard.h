// Keyboard input with the cancel rule, the key wait, the Escape poll, the
// bell, and the run timer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/messages.h"

namespace kor {

// The caller's line buffer: capacity counts the Enter that ends the line, so
// at most capacity - 1 characters are stored in `text`; count is their number.
struct LineBuffer {
    std::uint8_t capacity = 0;
    std::uint8_t count = 0;
    std::string text;
};

// Reads one line and writes a newline after it. A line whose first character
// is CR or Escape (or end of input) is a cancel: a second newline, message
// 2829, and the program ends with status 1 (throws ProgramEnd{1}).
void read_line(const Console& console, LineBuffer& buffer);

// Drops the keys typed so far. Called before a prompt is shown, so that only
// a key pressed once it is there counts, and none pressed right after it
// appears is lost while the program gets ready to wait.
void discard_typeahead(const Console& console);

// Waits for one key and returns its code (0 for cursor and function keys;
// key_escape for Escape and for end of input).
int wait_for_key(const Console& console);

// True as soon as a waiting key is Escape; keys before it are discarded,
// keys after it stay waiting. False when none is left.
bool poll_escape(const Console& console);

void alert_beep(const Console& console);

// Runs `work`, then prints "\nRunning time(mins:secs): M:SS\n"; returns the
// work's result unchanged.
int run_timed(const Console& console, const std::function<int()>& work);

}  // namespace kor
