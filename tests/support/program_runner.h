// Running the built programs as a user would: with an environment, bytes on
// standard input (a pipe) or keys through a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kor::testing {

struct RunResult {
    int status = -1;     // exit status, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error
    std::string screen;  // run_in_pty_redirected: what the terminal showed
};

// The path of a built program in the build tree's bin/ ("appxfer").
std::string program_path(const std::string& name);

// Runs `program` with `args` (argv[1..]), the given environment (added to
// a clean one holding only PATH and HOME), in `cwd`, with `input` on a pipe
// as standard input, in a session of its own (no controlling terminal, so no
// bell) with every signal at its default action. argv0 overrides argument 0
// when not empty. A run still going after timeout_ms is killed with every
// process it started (status 137).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const std::string& input, const std::string& argv0 = "", int timeout_ms = 60000);

// As run_program, but standard input and output are a pseudo-terminal: each
// entry of `keys` is written after the program has printed `wait_for`'s
// matching entry (empty: write at once), searched after the previous step's
// match. Returns the terminal's output (line ends as CR LF) and standard
// error apart (or on the terminal too, with err_on_terminal); a run still
// going after timeout_ms is killed (status 137).
struct PtyStep {
    std::string wait_for;  // text to wait for in the output before sending
    std::string keys;      // bytes to type
    // Also wait (at most 2 s) until the program reads the terminal in its
    // non-canonical mode; false types at once, ahead of the read.
    bool at_read = true;
};
RunResult run_in_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     const std::vector<PtyStep>& steps, int timeout_ms = 10000, bool err_on_terminal = false);

// A program started with pipes and driven step by step, for tests of two
// programs at once or of a signal in the middle of a run: standard output
// is read as it comes, input is written when the test chooses. Started as
// run_program starts it; killed (SIGKILL) if still running when it goes.
struct RunningProgram {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
    RunResult result;  // out and err so far; status once finished

    RunningProgram() = default;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();
};

// False when the program could not be started.
bool start_program(RunningProgram* running, const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   const std::string& argv0 = "");
// Reads standard output until it holds `text` (anywhere in what was read so
// far); false when the program ends or timeout_ms passes first.
bool wait_for_output(RunningProgram& running, const std::string& text, int timeout_ms = 10000);
// Writes bytes to the program's standard input.
void send_input(RunningProgram& running, const std::string& bytes);
// Closes standard input, reads both outputs to their end and waits; a
// program still going after timeout_ms is killed (status 137).
const RunResult& finish_program(RunningProgram& running, int timeout_ms = 60000);

// As run_in_pty, with standard output on a pipe (`out`) while standard
// input stays the terminal: standard error is the terminal too, or with
// errors_to_pipe a pipe of its own (`err`). The steps wait for text on the
// terminal, returned in `screen`.
RunResult run_in_pty_redirected(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& cwd,
                                const std::vector<PtyStep>& steps, bool errors_to_pipe, int timeout_ms = 10000);

}  // namespace kor::testing
