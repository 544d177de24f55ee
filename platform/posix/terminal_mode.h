// The terminal's mode around one keyboard read.
#pragma once

#include <termios.h>

namespace kor {

// While it lives, the terminal on `fd` is in non-canonical, no-echo mode
// (signal keys still work). Its previous mode comes back when the object
// goes, and also when the program is ended meanwhile by SIGINT, SIGTERM,
// SIGHUP or SIGQUIT (the mode is restored, then the signal takes its default
// action) or by a normal exit. A stop (SIGTSTP, the stop key) gives the user
// back the previous mode while the program is stopped; when it continues
// (SIGCONT) in the foreground, the read's mode returns and the read goes on.
// Does nothing when `fd` is no terminal or a guard is already active.
struct RawTerminalMode {
    explicit RawTerminalMode(int fd);
    ~RawTerminalMode();
    RawTerminalMode(const RawTerminalMode&) = delete;
    RawTerminalMode& operator=(const RawTerminalMode&) = delete;

    bool engaged = false;
};

}  // namespace kor
