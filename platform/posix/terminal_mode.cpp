#include "platform/posix/terminal_mode.h"

#include "platform/core/interrupts.h"
#include "platform/posix/posix_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace kor {
namespace {

// A signal handler can reach nothing but globals, so the mode to restore
// lives here while a read is under way; it is the only such state.
extern "C" void restore_and_reraise(int sig);
extern "C" void restore_and_stop(int sig);
extern "C" void resume_raw_mode(int sig);

struct Watched {
    int signal;
    void (*handler)(int);
    unsigned flags;  // sa_flags
};

// Endings restore the mode and then take their default action at once
// (SA_RESETHAND | SA_NODEFER); a stop restores it for the shell and the
// continuation puts the read's mode back, and the read goes on.
const Watched watched_signals[] = {
    {SIGINT, restore_and_reraise, SA_RESETHAND | SA_NODEFER},
    {SIGTERM, restore_and_reraise, SA_RESETHAND | SA_NODEFER},
    {SIGHUP, restore_and_reraise, SA_RESETHAND | SA_NODEFER},
    {SIGQUIT, restore_and_reraise, SA_RESETHAND | SA_NODEFER},
    {SIGTSTP, restore_and_stop, SA_RESTART},
    {SIGCONT, resume_raw_mode, SA_RESTART},
};
constexpr int watched_count = sizeof watched_signals / sizeof watched_signals[0];
constexpr int tstp_index = 4;

struct SavedMode {
    volatile std::sig_atomic_t active = 0;
    int fd = -1;
    termios mode{};  // the user's
    termios raw{};   // the read's
    struct sigaction previous[watched_count]{};
    bool installed[watched_count]{};
};

SavedMode saved;

void restore_saved_mode() {
    if (saved.active) tcsetattr(saved.fd, TCSANOW, &saved.mode);
}

bool install_handler(int i) {
    struct sigaction action {};
    action.sa_handler = watched_signals[i].handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(watched_signals[i].flags);
    return sigaction(watched_signals[i].signal, &action, nullptr) == 0;
}

// Only while the program is the terminal's foreground job: a job put in the
// background would be stopped again by touching the terminal's mode, and
// reads there only when it comes to the foreground (with a new SIGCONT).
void apply_raw_mode_in_foreground() {
    if (saved.active && tcgetpgrp(saved.fd) == getpgrp()) tcsetattr(saved.fd, TCSANOW, &saved.raw);
}

extern "C" void restore_and_reraise(int sig) {
    restore_saved_mode();
    raise(sig);
}

extern "C" void restore_and_stop(int) {
    const int saved_errno = errno;
    restore_saved_mode();
    // Stop the way the default action does, so that the shell sees the job
    // stopped by the stop key (and an orphaned job is not stopped at all).
    take_default_action(SIGTSTP);
    // Continued: the handler is ours again, and so is the mode.
    if (saved.installed[tstp_index]) install_handler(tstp_index);
    apply_raw_mode_in_foreground();
    errno = saved_errno;
}

// Also after a stop that no handler saw (SIGSTOP): the shell has put its own
// mode on the terminal meanwhile.
extern "C" void resume_raw_mode(int) {
    const int saved_errno = errno;
    apply_raw_mode_in_foreground();
    errno = saved_errno;
}

extern "C" void restore_at_exit() { restore_saved_mode(); }

// Only signals left at their default action are watched: an ignored SIGHUP
// (nohup) or a handler of the program's own stays as it is. The copies'
// handler counts as the default: outside a copy it acts as the default does.
void install_handlers() {
    for (int i = 0; i < watched_count; ++i) {
        saved.installed[i] = false;
        if (sigaction(watched_signals[i].signal, nullptr, &saved.previous[i]) != 0) continue;
        const bool as_default =
            saved.previous[i].sa_handler == SIG_DFL || saved.previous[i].sa_handler == copy_signal_handler();
        if ((saved.previous[i].sa_flags & SA_SIGINFO) || !as_default) continue;
        saved.installed[i] = install_handler(i);
    }
}

void remove_handlers() {
    for (int i = 0; i < watched_count; ++i) {
        if (saved.installed[i]) sigaction(watched_signals[i].signal, &saved.previous[i], nullptr);
        saved.installed[i] = false;
    }
}

}  // namespace

RawTerminalMode::RawTerminalMode(int fd) {
    if (saved.active) return;
    termios current{};
    if (tcgetattr(fd, &current) != 0) return;
    static const bool exit_hook = std::atexit(restore_at_exit) == 0;
    (void)exit_hook;  // without the hook only a normal exit mid-read is unguarded

    termios raw = current;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    // Enter must arrive as the CR the keyboard sends, not turned into LF.
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    saved.fd = fd;
    saved.mode = current;
    saved.raw = raw;
    install_handlers();
    saved.active = 1;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        saved.active = 0;
        remove_handlers();
        return;
    }
    engaged = true;
}

RawTerminalMode::~RawTerminalMode() {
    if (!engaged) return;
    // Mode first, then the handlers: a signal in between finds the mode
    // already restored and only takes its default action.
    tcsetattr(saved.fd, TCSANOW, &saved.mode);
    saved.active = 0;
    remove_handlers();
}

}  // namespace kor
