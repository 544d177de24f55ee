#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kor::testing {
namespace {

using Clock = std::chrono::steady_clock;

// How long a step waits for the program to start reading the terminal.
constexpr int reading_wait_ms = 2000;

// Everything the child needs, built before fork (the child may only exec).
struct ExecSpec {
    std::string program;
    std::string cwd;
    std::vector<std::string> arg_strings;
    std::vector<std::string> env_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

void make_exec_spec(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& cwd,
                    const std::string& argv0, ExecSpec* spec) {
    spec->program = program;
    spec->cwd = cwd;
    spec->arg_strings.push_back(argv0.empty() ? program : argv0);
    spec->arg_strings.insert(spec->arg_strings.end(), args.begin(), args.end());
    std::map<std::string, std::string> full;
    for (const char* name : {"PATH", "HOME"}) {
        if (const char* value = std::getenv(name)) full[name] = value;
    }
    for (const auto& [name, value] : env) full[name] = value;
    for (const auto& [name, value] : full) spec->env_strings.push_back(name + "=" + value);
    for (std::string& s : spec->arg_strings) spec->argv.push_back(s.data());
    spec->argv.push_back(nullptr);
    for (std::string& s : spec->env_strings) spec->envp.push_back(s.data());
    spec->envp.push_back(nullptr);
}

// A program under test starts with every signal at its default action and
// none blocked, however the test itself was started (a background job of a
// shell ignores SIGINT and SIGQUIT, and its children inherit that).
void default_signals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void exec_child(const ExecSpec& spec) {
    default_signals();
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    ::execve(spec.program.c_str(), spec.argv.data(), spec.envp.data());
    ::_exit(127);
}

int wait_status(pid_t pid) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Appends what `fd` has to `sink`; false at its end (EOF, or EIO of a pty
// whose other side has closed).
bool drain_into(int fd, std::string* sink) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            sink->append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// A child's stdin pipe must not kill the test when the child has gone.
struct IgnoreSigpipe {
    struct sigaction previous {};
    IgnoreSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous);
    }
    ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &previous, nullptr); }
};

struct PipeStreams {
    int in = -1;   // our end of the child's standard input
    int out = -1;
    int err = -1;
};

// Feeds `input` and collects both outputs until they end or time runs out.
bool pump_pipes(PipeStreams& s, const std::string& input, Clock::time_point deadline, RunResult* result) {
    std::size_t written = 0;
    if (input.empty()) ::close(std::exchange(s.in, -1));
    while (s.out >= 0 || s.err >= 0) {
        pollfd fds[3] = {{s.in, POLLOUT, 0}, {s.out, POLLIN, 0}, {s.err, POLLIN, 0}};
        const int ready = ::poll(fds, 3, ms_left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (s.in >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(s.in, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
            if (written == input.size()) ::close(std::exchange(s.in, -1));
        }
        if (fds[1].revents && !drain_into(s.out, &result->out)) ::close(std::exchange(s.out, -1));
        if (fds[2].revents && !drain_into(s.err, &result->err)) ::close(std::exchange(s.err, -1));
    }
    return true;
}

// Starts the program in a session of its own with its three standard
// streams on pipes (*streams: our ends). The child's pid, -1 when it could
// not be forked, -2 when the pipes could not be made.
pid_t start_with_pipes(const ExecSpec& spec, PipeStreams* streams) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return -2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // No controlling terminal: a bell of the program under test must not
        // reach the terminal the tests were started from.
        ::setsid();
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        exec_child(spec);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    *streams = PipeStreams{in[1], out[0], err[0]};
    return pid;
}

}  // namespace

std::string program_path(const std::string& name) { return std::string(KOR_BIN_DIR) + "/" + name; }

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const std::string& input, const std::string& argv0, int timeout_ms) {
    RunResult result;
    ExecSpec spec;
    make_exec_spec(program, args, env, cwd, argv0, &spec);
    PipeStreams streams;
    const pid_t pid = start_with_pipes(spec, &streams);
    if (pid == -2) return result;
    IgnoreSigpipe guard;
    ::fcntl(streams.in, F_SETFL, O_NONBLOCK);
    // A hung program fails its test instead of stalling the suite. Its
    // session is its process group: a command processor it started, hung
    // too, goes with it.
    if (pid < 0 || !pump_pipes(streams, input, Clock::now() + std::chrono::milliseconds(timeout_ms), &result)) {
        if (pid > 0) ::kill(-pid, SIGKILL);
    }
    for (int fd : {streams.in, streams.out, streams.err}) {
        if (fd >= 0) ::close(fd);
    }
    if (pid > 0) result.status = wait_status(pid);
    return result;
}

RunningProgram::~RunningProgram() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        wait_status(pid);
    }
    for (int fd : {in, out, err}) {
        if (fd >= 0) ::close(fd);
    }
}

bool start_program(RunningProgram* running, const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& cwd, const std::string& argv0) {
    ExecSpec spec;
    make_exec_spec(program, args, env, cwd, argv0, &spec);
    PipeStreams streams;
    const pid_t pid = start_with_pipes(spec, &streams);
    if (pid == -2) return false;
    running->pid = pid;
    running->in = streams.in;
    running->out = streams.out;
    running->err = streams.err;
    return pid > 0;
}

bool wait_for_output(RunningProgram& running, const std::string& text, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running.result.out.find(text) == std::string::npos) {
        if (running.out < 0) return false;
        pollfd p{running.out, POLLIN, 0};
        const int ready = ::poll(&p, 1, ms_left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (!drain_into(running.out, &running.result.out)) ::close(std::exchange(running.out, -1));
    }
    return true;
}

void send_input(RunningProgram& running, const std::string& bytes) {
    IgnoreSigpipe guard;
    std::size_t written = 0;
    while (running.in >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(running.in, bytes.data() + written, bytes.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EINTR) break;
    }
}

const RunResult& finish_program(RunningProgram& running, int timeout_ms) {
    if (running.in >= 0) ::close(std::exchange(running.in, -1));
    PipeStreams streams{-1, std::exchange(running.out, -1), std::exchange(running.err, -1)};
    if (!pump_pipes(streams, "", Clock::now() + std::chrono::milliseconds(timeout_ms), &running.result)) {
        ::kill(running.pid, SIGKILL);
    }
    for (int fd : {streams.out, streams.err}) {
        if (fd >= 0) ::close(fd);
    }
    running.result.status = wait_status(std::exchange(running.pid, -1));
    return running.result;
}

namespace {

struct PtySession {
    int master = -1;
    int err = -1;
    std::string slave_name;
    Clock::time_point deadline;
    RunResult* result = nullptr;
    std::size_t matched_to = 0;  // output before this was matched by an earlier step
    std::string* screen = nullptr;  // where the terminal's output goes; null: result->out
    int out = -1;                   // standard output's pipe, when it is redirected
};

// One round of reading whatever the outputs have, waiting at most wait_ms.
void pump_pty(PtySession& s, int wait_ms) {
    pollfd fds[3] = {{s.master, POLLIN, 0}, {s.err, POLLIN, 0}, {s.out, POLLIN, 0}};
    if (::poll(fds, 3, wait_ms) <= 0) return;
    std::string* screen = s.screen != nullptr ? s.screen : &s.result->out;
    if (fds[0].revents && !drain_into(s.master, screen)) ::close(std::exchange(s.master, -1));
    if (fds[1].revents && !drain_into(s.err, &s.result->err)) ::close(std::exchange(s.err, -1));
    if (fds[2].revents && !drain_into(s.out, &s.result->out)) ::close(std::exchange(s.out, -1));
}

bool wait_for_text(PtySession& s, const std::string& text) {
    for (;;) {
        const std::string& screen = s.screen != nullptr ? *s.screen : s.result->out;
        const std::size_t at = screen.find(text, s.matched_to);
        if (at != std::string::npos) {
            s.matched_to = at + text.size();
            return true;
        }
        if (s.master < 0 || ms_left(s.deadline) == 0) return false;
        pump_pty(s, ms_left(s.deadline));
    }
}

// The program reads its keys in non-canonical mode; keys sent before it has
// switched would be echoed and edited by the terminal itself.
bool program_is_reading(const PtySession& s) {
    const int fd = ::open(s.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios mode{};
    const bool raw = ::tcgetattr(fd, &mode) == 0 && !(mode.c_lflag & ICANON);
    ::close(fd);
    return raw;
}

void wait_until_reading(PtySession& s) {
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(reading_wait_ms);
    while (s.master >= 0 && !program_is_reading(s) && Clock::now() < limit && ms_left(s.deadline) > 0) {
        pump_pty(s, 5);
    }
}

void type_keys(PtySession& s, const std::string& keys) {
    std::size_t done = 0;
    while (s.master >= 0 && done < keys.size()) {
        const ssize_t n = ::write(s.master, keys.data() + done, keys.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Runs the steps, then reads on until the program has closed the terminal.
bool drive_session(PtySession& s, const std::vector<PtyStep>& steps) {
    for (const PtyStep& step : steps) {
        if (!step.wait_for.empty() && !wait_for_text(s, step.wait_for)) return false;
        if (step.at_read) wait_until_reading(s);
        type_keys(s, step.keys);
    }
    while (s.master >= 0 || s.err >= 0 || s.out >= 0) {
        if (ms_left(s.deadline) == 0) return false;
        pump_pty(s, ms_left(s.deadline));
    }
    return true;
}

}  // namespace

RunResult run_in_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     const std::vector<PtyStep>& steps, int timeout_ms, bool err_on_terminal) {
    RunResult result;
    ExecSpec spec;
    make_exec_spec(program, args, env, cwd, "", &spec);
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return result;
    winsize size{25, 80, 0, 0};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (!err_on_terminal) ::dup2(err[1], 2);
        exec_child(spec);
    }
    ::close(err[1]);
    if (pid < 0) {
        ::close(err[0]);
        return result;
    }
    PtySession session{master, err[0], "", Clock::now() + std::chrono::milliseconds(timeout_ms), &result};
    char name[256] = {};
    if (::ptsname_r(master, name, sizeof name) == 0) session.slave_name = name;
    if (!drive_session(session, steps)) ::kill(pid, SIGKILL);
    for (int fd : {session.master, session.err}) {
        if (fd >= 0) ::close(fd);
    }
    result.status = wait_status(pid);
    return result;
}

// The terminal is standard input alone, or with standard error; standard
// output goes to a pipe.
RunResult run_in_pty_redirected(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& cwd,
                                const std::vector<PtyStep>& steps, bool errors_to_pipe, int timeout_ms) {
    RunResult result;
    ExecSpec spec;
    make_exec_spec(program, args, env, cwd, "", &spec);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || (errors_to_pipe && ::pipe2(err, O_CLOEXEC) != 0)) return result;
    winsize size{25, 80, 0, 0};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (errors_to_pipe) ::dup2(err[1], 2);
        exec_child(spec);
    }
    for (int fd : {out[1], err[1]}) {
        if (fd >= 0) ::close(fd);
    }
    PtySession session{master, err[0], "", Clock::now() + std::chrono::milliseconds(timeout_ms), &result};
    session.screen = &result.screen;
    session.out = out[0];
    char name[256] = {};
    if (pid > 0 && ::ptsname_r(master, name, sizeof name) == 0) session.slave_name = name;
    if (pid > 0 && !drive_session(session, steps)) ::kill(pid, SIGKILL);
    for (int fd : {session.master, session.err, session.out}) {
        if (fd >= 0) ::close(fd);
    }
    if (pid > 0) result.status = wait_status(pid);
    return result;
}

}  // namespace kor::testing
