#include "platform/terminal_mode.h"

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace kor {
namespace {

// A signal handler can reach nothing but globals, so the mode to restore
// lives here while a read is under way; it is the only such state.
constexpr int watched_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int watched_count = sizeof watched_signals / sizeof watched_signals[0];

struct SavedMode {
    volatile std::sig_atomic_t active = 0;
    int fd = -1;
    termios mode{};
    struct sigaction previous[watched_count]{};
    bool installed[watched_count]{};
};

SavedMode saved;

void restore_saved_mode() {
    if (saved.active) tcsetattr(saved.fd, TCSANOW, &saved.mode);
}

extern "C" void restore_and_reraise(int sig) {
    restore_saved_mode();
    // The handler was installed with SA_RESETHAND | SA_NODEFER: the signal
    // now takes its default action at once.
    raise(sig);
}

extern "C" void restore_at_exit() { restore_saved_mode(); }

// Only signals left at their default action are watched: an ignored SIGHUP
// (nohup) or a handler of the program's own stays as it is.
void install_handlers() {
    for (int i = 0; i < watched_count; ++i) {
        saved.installed[i] = false;
        if (sigaction(watched_signals[i], nullptr, &saved.previous[i]) != 0) continue;
        if ((saved.previous[i].sa_flags & SA_SIGINFO) || saved.previous[i].sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        saved.installed[i] = sigaction(watched_signals[i], &action, nullptr) == 0;
    }
}

void remove_handlers() {
    for (int i = 0; i < watched_count; ++i) {
        if (saved.installed[i]) sigaction(watched_signals[i], &saved.previous[i], nullptr);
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

    saved.fd = fd;
    saved.mode = current;
    install_handlers();
    saved.active = 1;
    termios raw = current;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    // Enter must arrive as the CR the keyboard sends, not turned into LF.
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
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
