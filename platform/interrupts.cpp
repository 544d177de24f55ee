#include "platform/interrupts.h"

#include <csignal>

#include <unistd.h>

namespace kor {
namespace {

constexpr int watched_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int watched_count = sizeof watched_signals / sizeof watched_signals[0];

// A handler reaches nothing but globals: the noted signal, and what to put
// back when the outermost watch goes.
struct WatchState {
    volatile std::sig_atomic_t noted = 0;
    int depth = 0;
    struct sigaction previous[watched_count]{};
    bool installed[watched_count]{};
};

WatchState state;

extern "C" void note_signal(int sig) {
    if (state.noted == 0) state.noted = sig;
}

void install() {
    for (int i = 0; i < watched_count; ++i) {
        state.installed[i] = false;
        if (sigaction(watched_signals[i], nullptr, &state.previous[i]) != 0) continue;
        if ((state.previous[i].sa_flags & SA_SIGINFO) || state.previous[i].sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        // Reads and writes in progress go on: the copy looks at the flag
        // between its blocks.
        action.sa_flags = SA_RESTART;
        state.installed[i] = sigaction(watched_signals[i], &action, nullptr) == 0;
    }
}

void remove() {
    for (int i = 0; i < watched_count; ++i) {
        if (state.installed[i]) sigaction(watched_signals[i], &state.previous[i], nullptr);
        state.installed[i] = false;
    }
}

}  // namespace

InterruptWatch::InterruptWatch() {
    if (state.depth++ == 0) {
        state.noted = 0;
        install();
    }
}

InterruptWatch::~InterruptWatch() {
    if (--state.depth != 0) return;
    remove();
    // A signal that came after the copy's last look still ends the program,
    // now that nothing is half-written.
    if (int sig = take_interrupt()) end_by_signal(sig);
}

int take_interrupt() {
    int sig = state.noted;
    state.noted = 0;
    return sig;
}

void end_by_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Only a signal whose default action is not to end the program gets here.
    _exit(128 + signal);
}

}  // namespace kor
