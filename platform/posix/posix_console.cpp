// The console of the real host: standard output and error written through at
// once, the keyboard by the terminal rules or by the pipe rules.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/posix/piped_input.h"
#include "platform/posix/prompt_echo.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/terminal_input.h"
#include "platform/posix/terminal_mode.h"

namespace kor {
namespace {

// A write error on the console is not reported to anybody (the programs
// have nowhere else to say it); the rest of the bytes are dropped.
void write_all(int fd, const std::string& bytes) { (void)write_fully(fd, bytes.data(), bytes.size()); }

void ring_bell() {
    const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;  // no controlling terminal: no bell
    write_all(fd, "\a");
    ::close(fd);
}

int read_stdin_byte() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

int read_terminal_byte(int timeout_ms) {
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return byte_end;
        if (ready == 0) return byte_timeout;
        const int byte = read_stdin_byte();
        return byte < 0 ? byte_end : byte;
    }
}

// The person at the terminal sees what standard error shows when that is
// the terminal, else what the controlling terminal shows.
void write_to_person(const std::string& bytes) {
    if (bytes.empty()) return;
    if (::isatty(STDERR_FILENO) == 1) {
        write_all(STDERR_FILENO, bytes);
        return;
    }
    const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;  // nobody to show it to
    write_all(fd, bytes);
    ::close(fd);
}

// The keys the terminal decoder has read but not yet delivered belong to the
// console, not to one read.
struct TerminalConsole {
    TerminalKeys keys{read_terminal_byte};
};

void fill_terminal_keyboard(Host* host) {
    auto console = std::make_shared<TerminalConsole>();
    host->read_line = [console](int capacity, std::string* line) {
        RawTerminalMode mode(STDIN_FILENO);
        LineEditorIo io;
        io.next_key = [&console] { return next_terminal_key(console->keys, -1); };
        io.echo = [](const std::string& bytes) {
            write_all(STDOUT_FILENO, bytes);
            // Typing blind into a redirected run helps nobody.
            if (::isatty(STDOUT_FILENO) != 1) write_to_person(bytes);
        };
        io.bell = ring_bell;
        return edit_terminal_line(io, capacity, line);
    };
    host->read_key = [console](bool wait) {
        RawTerminalMode mode(STDIN_FILENO);
        return next_terminal_key(console->keys, wait ? -1 : 0);
    };
}

void fill_piped_keyboard(Host* host) {
    host->read_line = [](int capacity, std::string* line) {
        return read_piped_line(read_stdin_byte, capacity, line);
    };
    // Nothing on a pipe was typed before a prompt: a drain or a poll finds
    // nothing and leaves the bytes for the reads that follow.
    host->read_key = [](bool wait) { return wait ? read_piped_key(read_stdin_byte) : key_none; };
}

// Standard output goes to a file or a pipe while keys come from the
// terminal: each wait first shows the person what was just asked (the file
// still gets every byte), and a typed line is echoed to them as well. A
// line on a terminal's standard error (a hint) comes after what it is about.
void mirror_prompts(Host* host) {
    auto tail = std::make_shared<PromptTail>();
    host->out = [tail](const std::string& bytes) {
        write_all(STDOUT_FILENO, bytes);
        tail->add(bytes);
    };
    host->err = [tail](const std::string& bytes) {
        if (::isatty(STDERR_FILENO) == 1) write_all(STDERR_FILENO, tail->take());
        write_all(STDERR_FILENO, bytes);
    };
    host->read_line = [tail, read_line = host->read_line](int capacity, std::string* line) {
        write_to_person(tail->take());
        const bool got = read_line(capacity, line);
        write_to_person("\n");
        return got;
    };
    host->read_key = [tail, read_key = host->read_key](bool wait) {
        if (wait) write_to_person(tail->take());
        return read_key(wait);
    };
}

}  // namespace

void fill_posix_console(Host* host) {
    host->out = [](const std::string& bytes) { write_all(STDOUT_FILENO, bytes); };
    host->err = [](const std::string& bytes) { write_all(STDERR_FILENO, bytes); };
    host->out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
    host->err_is_terminal = ::isatty(STDERR_FILENO) == 1;
    host->bell = ring_bell;
    if (::isatty(STDIN_FILENO)) {
        fill_terminal_keyboard(host);
        if (!host->out_is_terminal) mirror_prompts(host);
    } else {
        fill_piped_keyboard(host);
    }
}

}  // namespace kor
