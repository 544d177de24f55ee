#include "platform/core/interrupts.h"

#include "platform/posix/posix_internal.h"

#include <csignal>

#include <unistd.h>

namespace kor {
namespace {

constexpr int watched_signals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler reaches nothing but globals: the noted signal and whether a
// copy is watching. The handlers stay installed once a first copy ran, so
// that a copy costs no system call for them; outside a watch they do what
// the default action would.
struct WatchState {
    volatile std::sig_atomic_t noted = 0;
    volatile std::sig_atomic_t depth = 0;
    bool installed = false;
};

WatchState state;

extern "C" void note_signal(int sig) {
    if (state.depth == 0) end_by_signal(sig);
    if (state.noted == 0) state.noted = sig;
}

void install_once() {
    if (state.installed) return;
    state.installed = true;
    for (int sig : watched_signals) {
        struct sigaction previous {};
        if (sigaction(sig, nullptr, &previous) != 0) continue;
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        // Reads and writes in progress go on: the copy looks at the flag
        // between its blocks.
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace

InterruptWatch::InterruptWatch() {
    if (state.depth == 0) {
        state.noted = 0;
        install_once();
    }
    state.depth = state.depth + 1;
}

InterruptWatch::~InterruptWatch() {
    state.depth = state.depth - 1;
    if (state.depth != 0) return;
    // A signal that came after the copy's last look still ends the program,
    // now that nothing is half-written.
    if (int sig = take_interrupt()) end_by_signal(sig);
}

SignalHandler copy_signal_handler() { return note_signal; }

int pending_interrupt() { return state.noted; }

int take_interrupt() {
    int sig = state.noted;
    state.noted = 0;
    return sig;
}

void take_default_action(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

void end_by_signal(int signal) {
    take_default_action(signal);
    // Only a signal whose default action is not to end the program gets here.
    _exit(128 + signal);
}

}  // namespace kor
