// Stopping in the middle of a copy without leaving half a file behind.
//
// While an InterruptWatch lives, SIGINT, SIGTERM and SIGHUP do not end the
// program at once: their handler only notes the signal. The copy asks
// take_interrupt() between blocks; when a signal came, it cleans up as after
// a failed write (the partial target is deleted) and ends the program with
// end_by_signal, so that whoever started it sees the signal's own ending
// (status 128 + the signal in a shell). Signals that are ignored (nohup) or
// have a handler of the program's own are left alone, and outside a watch
// every signal keeps its usual action.
//
// Declared here for every part; the handlers are the operating system's, so
// the one implementation is the POSIX host's (platform/posix/interrupts.cpp).
#pragma once

namespace kor {

// Watches may nest; the outermost one installs and removes the handlers.
// When the outermost goes while a noted signal was not taken, the signal
// takes its default action then.
struct InterruptWatch {
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// The signal noted since the watch began (0 when none), which is then no
// longer pending.
int take_interrupt();
// The signal noted since the watch began (0 when none), left pending: for
// a wait that must give up at once and let the copy clean up.
int pending_interrupt();

// The handler the watch leaves installed once a copy has run; outside a
// copy it does what the default action does (the terminal mode's own
// handler may stand in its place during a read).
using SignalHandler = void (*)(int);
SignalHandler copy_signal_handler();

// Ends the program by `signal` with its default action (the terminal mode
// is already the user's: no read is under way during a copy). Does not
// return.
[[noreturn]] void end_by_signal(int signal);

}  // namespace kor
