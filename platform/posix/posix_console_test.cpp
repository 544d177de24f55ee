// The real console, driven through a pseudo-terminal and a pipe by the
// keyprobe program.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "tests/support/program_runner.h"

namespace kor {
namespace {

using testing::PtyStep;
using testing::RunResult;
using testing::run_in_pty;
using testing::run_program;

RunResult probe_pty(const std::vector<std::string>& actions, const std::vector<PtyStep>& steps) {
    return run_in_pty(KOR_KEYPROBE, actions, {}, "", steps);
}

// The text the terminal showed between a prompt and the probe's report.
std::string echoed(const RunResult& r, const std::string& prompt, const std::string& report) {
    const std::size_t from = r.out.find(prompt);
    // The search starts at the prompt, so an earlier report does not count. If either text is
    // missing, the whole output is returned in a form that fails the comparison and shows why.
    const std::size_t to = r.out.find(report, from);
    if (from == std::string::npos || to == std::string::npos) return "<missing in: " + r.out + ">";
    return r.out.substr(from + prompt.size(), to - from - prompt.size());
}

TEST(TerminalLine, EditsEchoesAndRefusesBeyondCapacity) {
    struct Case {
        const char* name;
        int capacity;
        std::string keys;
        std::string line;  // as keyprobe shows it
        std::string echo;  // what the terminal showed before the report
    };
    // At capacity 3 two characters fit, so the c and d of "abcd" each ring the bell. Erasing one
    // character echoes "\b \b", which an escape after "ab" does twice. An escape typed first ends
    // the line without Enter and is itself the line.
    const Case cases[] = {
        {"plain", 8, "abc\r", "abc", "abc"},
        {"lf ends too", 8, "abc\n", "abc", "abc"},
        {"empty", 8, "\r", "", ""},
        {"refused with bell", 3, "abcd\r", "ab", "ab\a\a"},
        {"backspace", 8, "abx\bc\r", "abc", "abx\b \bc"},
        {"del", 8, "abx\x7f" "c\r", "abc", "abx\b \bc"},
        {"escape first", 8, "\x1b", "\\x1b", ""},
        {"escape later erases", 8, "ab\x1b" "cd\r", "cd", "ab\b \b\b \bcd"},
        {"arrow ignored", 8, "a\x1b[Db\r", "ab", "ab"},
    };
    for (const Case& c : cases) {
        const RunResult r = probe_pty({"line:" + std::to_string(c.capacity)}, {{"LINE?", c.keys}});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("line=" + c.line + "\r\n"), std::string::npos) << c.name << "\n" << r.out;
        // The newline the probe prints before its report reaches the terminal as "\r\n", so
        // everything up to it is echo.
        EXPECT_EQ(echoed(r, "LINE?", "\r\nline="), c.echo) << c.name;
    }
}

TEST(TerminalKey, EscapeAloneAndSequencesAsOneKey) {
    struct Case {
        const char* name;
        std::string keys;
        int code;
    };
    // A whole escape sequence counts as one key with code 0, while an escape with nothing after it
    // is 27.
    const Case cases[] = {
        {"letter", "x", 'x'},
        {"enter is cr", "\r", 13},
        {"lone escape", "\x1b", 27},
        {"cursor up", "\x1b[A", 0},
        {"application cursor", "\x1bOB", 0},
        {"function key with parameters", "\x1b[15~", 0},
        {"console function key", "\x1b[[A", 0},
    };
    for (const Case& c : cases) {
        // The second key proves the whole sequence was consumed by the first.
        const RunResult r = probe_pty({"key", "key"}, {{"KEY?", c.keys}, {"KEY?", "z"}});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("key=" + std::to_string(c.code) + "\r\n"), std::string::npos) << c.name << "\n" << r.out;
        // 122 is z. Had the A of "\x1b[A" been left over, the second read would have delivered 65
        // instead.
        EXPECT_NE(r.out.find("key=122\r\n"), std::string::npos) << c.name << "\n" << r.out;
    }
}

// The q that follows the escape must not be lost between the two reads: the decoder's undelivered
// keys belong to the console, so the second read still gets 113.
TEST(TerminalKey, EscapeThenLetterIsTwoKeys) {
    const RunResult r = probe_pty({"key", "key"}, {{"KEY?", "\x1bq"}});
    EXPECT_NE(r.out.find("key=27\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("key=113\r\n"), std::string::npos) << r.out;
}

TEST(TerminalKey, TypeAheadIsDrainedBeforeTheWait) {
    // Five bytes are typed during the sleep but count as three keys: a, b and the cursor sequence.
    // The k is sent only once the drain has reported, so it must be the key waited for, 107.
    const RunResult r = probe_pty({"sleep:400", "waitkey"},
                                  {{"SLEEP", "ab\x1b[A", false}, {"drained=", "k"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("drained=3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("key=107\r\n"), std::string::npos) << r.out;
}

TEST(TerminalKey, PeekDoesNotWait) {
    const RunResult r = probe_pty({"peek"}, {});
    // -1 is key_none, which a read that may not wait gives when nothing was typed.
    EXPECT_NE(r.out.find("peek=-1\r\n"), std::string::npos) << r.out;
}

TEST(TerminalKey, BellGoesToTheTerminalOnly) {
    const RunResult r = probe_pty({"bell"}, {});
    // ring_bell writes to /dev/tty, here the pseudo-terminal, so the bell shows up in its output
    // ahead of DONE and standard error stays empty.
    EXPECT_EQ(r.out, "\aDONE\r\n");
    EXPECT_EQ(r.err, "");
}

// A mode of the user's own (no ECHOE, IXANY) must come back as it was, not
// as some default.
termios users_mode(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    t.c_lflag &= ~ECHOE;
    t.c_iflag |= IXANY;
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcgetattr(fd, &t);
    // Returned as read back from the terminal, so later comparisons use the mode it really took
    // and not the one asked for.
    return t;
}

// A probe on a terminal whose slave side the test keeps open, so that the
// terminal's mode can be read after the probe has gone.
struct HeldTerminal {
    int master = -1;
    int slave = -1;
    // Positive only while there is a child that the destructor must kill and reap.
    pid_t pid = -1;
    // Everything read from the master so far. wait_for searches all of it, so a text that has
    // already arrived is found at once.
    std::string out;
    termios user_mode{};  // set before the probe starts, so that it is what the probe finds

    explicit HeldTerminal(const std::vector<std::string>& actions) {
        // On failure pid stays -1, which the test checks before it goes on.
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        user_mode = users_mode(slave);
        std::vector<std::string> strings = {KOR_KEYPROBE};
        strings.insert(strings.end(), actions.begin(), actions.end());
        std::vector<char*> argv;
        // The pointers lead into strings, which must not change from here until the exec.
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            // A signal ignored by the parent would stay ignored through the exec. The defaults
            // make sure that the signals sent by the test can end the probe, however the test
            // itself was started.
            for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
            ::close(master);
            // Makes the slave the controlling terminal and the standard streams of a new session.
            // Without that an interrupt key typed at the master would not reach the probe as a
            // signal, and /dev/tty would not open.
            if (::login_tty(slave) != 0) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~HeldTerminal() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(master);
        ::close(slave);
    }

    bool wait_for(const std::string& text) {
        // Gives up after 1000 polls of 10 ms, so about ten seconds if nothing arrives.
        for (int i = 0; i < 1000 && out.find(text) == std::string::npos; ++i) {
            pollfd p{master, POLLIN, 0};
            char buf[512];
            if (::poll(&p, 1, 10) == 1) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) return false;
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
        return out.find(text) != std::string::npos;
    }
    // The mode belongs to the terminal and not to a descriptor, so what the probe sets can be seen
    // through the slave held here. Line mode and echo both off mean that a read is under way.
    bool reading() const {
        termios t{};
        return ::tcgetattr(slave, &t) == 0 && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
    }
    // The probe prints its prompt before read_line changes the mode, so seeing the prompt does not
    // yet mean that the read has begun. Waits up to 500 times 10 ms, or 5 s.
    bool wait_until_reading() {
        for (int i = 0; i < 500 && !reading(); ++i) ::usleep(10000);
        return reading();
    }
    // The probe's wait status; a probe still running after 5 s is killed.
    int wait_status() {
        int status = 0;
        bool reaped = false;
        // WNOHANG makes waitpid return at once with 0 while the probe still runs, so the loop can
        // keep its own time limit.
        for (int i = 0; i < 500 && !(reaped = ::waitpid(pid, &status, WNOHANG) == pid); ++i) ::usleep(10000);
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        // The child has been reaped and its number may be given to another process, so the
        // destructor must not signal it.
        pid = -1;
        return status;
    }
};

// Looks at the input, output and local flags and the control characters; c_cflag and the line
// speeds are not part of the comparison.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Each row ends the read in another way: by Enter, by a key, by a signal or by an exit in another
// thread. All of them must leave the terminal in the mode the probe found.
TEST(TerminalMode, RestoredAfterAReadAndWhenTheProgramEndsMidRead) {
    struct Case {
        const char* name;
        std::vector<std::string> actions;
        std::string keys;  // typed while the probe reads
        int signal;        // sent while it reads (0: none)
        int ended_by;      // the signal that ended the probe (0: normal exit)
    };
    // In the last row exit:300 comes first because it only starts a thread; the line read then
    // begins and is still waiting when that thread calls exit. In the second row the byte 3 is
    // typed, not sent as a signal, yet must end the probe as SIGINT does.
    const Case cases[] = {
        {"line read completed", {"line:8"}, "ab\r", 0, 0},
        {"interrupt key", {"line:8"}, "a\x03", 0, SIGINT},
        {"terminated", {"line:8"}, "a", SIGTERM, SIGTERM},
        {"hang-up", {"line:8"}, "", SIGHUP, SIGHUP},
        {"quit", {"line:8"}, "", SIGQUIT, SIGQUIT},
        {"normal exit mid-read", {"exit:300", "line:8"}, "a", 0, 0},
    };
    for (const Case& c : cases) {
        HeldTerminal t(c.actions);
        ASSERT_GT(t.pid, 0) << c.name;
        const termios before = t.user_mode;
        ASSERT_TRUE(t.wait_for("LINE?")) << c.name << t.out;
        ASSERT_TRUE(t.wait_until_reading()) << c.name;
        if (!c.keys.empty()) {
            ASSERT_EQ(::write(t.master, c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        }
        if (c.signal != 0) {
            if (!c.keys.empty()) {
                EXPECT_TRUE(t.wait_for("LINE?" + c.keys)) << c.name;  // the editor has them
            }
            ::kill(t.pid, c.signal);
        }
        const int status = t.wait_status();
        // The signal itself must show in the wait status. A probe that left with _exit(128 +
        // signal) would count as a normal exit and fail here.
        if (c.ended_by == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ended_by) << c.name << " status " << status;
        }
        termios after{};
        ASSERT_EQ(::tcgetattr(t.slave, &after), 0) << c.name;
        EXPECT_TRUE(same_mode(before, after)) << c.name;
    }
}

// A probe run as a shell runs a job: in a process group of its own that is
// the terminal's foreground group, below a session leader that waits for
// it. Only such a job is stopped by SIGTSTP (the kernel does not stop an
// orphaned group), so only there can a stop and a continuation be seen.
struct TerminalJob {
    int master = -1;
    int slave = -1;
    pid_t leader = -1;
    // A child of the leader, not of the test: the test can signal it but cannot wait for it, and
    // learns of its end through the leader.
    pid_t probe = -1;
    termios user_mode{};

    explicit TerminalJob(const std::string& action) {
        // Carries the probe's process number from the leader back to the test.
        int report[2];
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(report) != 0) return;
        user_mode = users_mode(slave);
        std::string program = KOR_KEYPROBE, act = action;
        char* argv[] = {program.data(), act.data(), nullptr};
        leader = ::fork();
        if (leader == 0) {
            ::close(master);
            ::close(report[0]);
            if (::login_tty(slave) != 0) ::_exit(126);
            ::signal(SIGTTOU, SIG_IGN);  // so that handing over the terminal does not stop us
            // The second fork makes the job. The leader stays behind as its parent in the same
            // session, which keeps the job's group from being orphaned.
            const pid_t job = ::fork();
            if (job == 0) {
                ::setpgid(0, 0);
                ::tcsetpgrp(0, ::getpgrp());
                // Comes after tcsetpgrp, which needs SIGTTOU ignored while the job is still in the
                // background. The exec would carry ignored signals over to the probe, so they go
                // back to their defaults first.
                for (int sig : {SIGTTOU, SIGTSTP, SIGCONT, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
                ::execv(argv[0], argv);
                ::_exit(127);
            }
            ::setpgid(job, job);
            // Leader and child both call setpgid, so whichever runs first, the group exists before
            // the number is reported.
            ssize_t ignored = ::write(report[1], &job, sizeof job);
            (void)ignored;
            // The leader ends with the probe's own exit status, or with 100 if a signal ended the
            // probe.
            int status = 0;
            ::waitpid(job, &status, 0);  // a stop of the job is not its end
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
        }
        ::close(report[1]);
        // The test has closed its own write end, so a leader that fails before its fork gives end
        // of file here and not an endless wait. probe is then -1 and the test stops at its first
        // check.
        if (::read(report[0], &probe, sizeof probe) != sizeof probe) probe = -1;
        ::close(report[0]);
    }
    ~TerminalJob() {
        if (probe > 0) ::kill(probe, SIGKILL);
        if (leader > 0) {
            ::kill(leader, SIGKILL);
            ::waitpid(leader, nullptr, 0);
        }
        ::close(master);
        ::close(slave);
    }
    // The state letter of the probe in /proc ('T' while stopped).
    char probe_state() const {
        std::ifstream in("/proc/" + std::to_string(probe) + "/stat");
        std::stringstream text;
        text << in.rdbuf();
        const std::string line = text.str();
        // The program name stands in parentheses and may itself contain spaces or parentheses, so
        // the last one is looked for. In "12 (keyprobe) T 1" it is at index 12 and the state
        // letter at 14.
        const std::size_t paren = line.rfind(')');
        return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
    }
    bool wait_until(const std::function<bool()>& done) const {
        // Checks before it sleeps, so a condition that already holds costs no time; otherwise it
        // gives up after about 5 s.
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            ::usleep(10000);
        }
        return false;
    }
    termios mode() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
    bool raw() const { return !(mode().c_lflag & (ICANON | ECHO)); }
    std::string read_output() {
        std::string out;
        pollfd p{master, POLLIN, 0};
        char buf[512];
        // The test holds the slave open, so the master sees no hang-up when the probe ends; 50 ms
        // without output is taken as the end.
        while (::poll(&p, 1, 50) == 1) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
};

TEST(TerminalMode, AStopGivesTheUserTheTerminalBackAndTheReadGoesOnAfter) {
    TerminalJob job("key");
    ASSERT_GT(job.probe, 0);
    ASSERT_TRUE(job.wait_until([&] { return job.raw(); })) << "the probe reads the key in its own mode";

    ::kill(job.probe, SIGTSTP);
    // The stop is only requested by kill, so the mode may be compared only once /proc shows that
    // it has taken place.
    ASSERT_TRUE(job.wait_until([&] { return job.probe_state() == 'T'; })) << "stopped";
    EXPECT_TRUE(same_mode(job.mode(), job.user_mode)) << "the user's mode while it is stopped";

    ::kill(job.probe, SIGCONT);
    ASSERT_TRUE(job.wait_until([&] { return job.raw(); })) << "its own mode again once continued";
    // Typed only after the probe has set its mode again, so the key goes to the read that was
    // interrupted by the stop. 120 is x.
    ASSERT_EQ(::write(job.master, "x", 1), 1);
    int status = 0;
    // Reaps the leader, which exits only after the probe has ended; status therefore tells how the
    // probe ended.
    ASSERT_TRUE(job.wait_until([&] { return ::waitpid(job.leader, &status, WNOHANG) == job.leader; }));
    // Both processes are gone, so the destructor must not signal their numbers.
    job.leader = -1;
    job.probe = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(job.read_output().find("key=120"), std::string::npos) << "the key typed after the stop";
    EXPECT_TRUE(same_mode(job.mode(), job.user_mode)) << "and the user's mode at the end";
}

TEST(PipedInput, BytesInOrderNothingTypedAhead) {
    const RunResult r = run_program(KOR_KEYPROBE, {"peek", "line:4", "line:8", "waitkey", "key", "line:8"}, {}, "",
                                    "abcdef\r\nxy\nkZ");
    EXPECT_EQ(r.status, 0);
    // The peek takes no byte. Capacity 4 keeps "abc" and discards "def" with the line end, the
    // next line is "xy", the drain finds nothing, and the two key reads get k (107) and Z (90).
    // The last line read is then at the end of input.
    EXPECT_EQ(r.out,
              "peek=-1\nLINE?\nline=abc\nLINE?\nline=xy\ndrained=0\nKEY?\nkey=107\nKEY?\nkey=90\n"
              "LINE?\nline-end\nDONE\n");
}

TEST(PipedInput, NoBellWithoutAControllingTerminal) {
    const RunResult r = run_program(KOR_KEYPROBE, {"bell"}, {}, "", "");
    // /dev/tty cannot be opened without a controlling terminal; ring_bell then returns without a
    // message, and the probe goes on to DONE.
    EXPECT_EQ(r.out, "DONE\n");
    EXPECT_EQ(r.err, "");
}

TEST(PipedInput, EndOfInputAtAKeyWait) {
    const RunResult r = run_program(KOR_KEYPROBE, {"key"}, {}, "", "");
    // -2 is key_end, distinct from the -1 of a peek that finds nothing, so a caller can tell the
    // end of input from a key not yet typed.
    EXPECT_EQ(r.out, "KEY?\nkey=-2\nDONE\n");
}

}  // namespace
}  // namespace kor
