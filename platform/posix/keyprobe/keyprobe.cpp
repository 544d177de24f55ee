// A test-only program: performs the keyboard reads named by its arguments
// through the real host and prints what each delivered, so that tests can
// drive the terminal rules through a pseudo-terminal or a pipe.
//
//   line:N    prompt "LINE?", read a line of capacity N, print "line=<text>"
//             (bytes outside printable ASCII as \xNN) or "line-end"
//   key       prompt "KEY?", wait for a key, print "key=<code>"
//   waitkey   drain what was typed ahead ("drained=<n>"), then as key
//   peek      a non-blocking read, print "peek=<code>"
//   sleep:MS  print "SLEEP", pause, print "AWAKE"
//   bell      ring the bell
//   exit:MS   end the program normally (status 0) from another thread after
//             MS milliseconds, whatever the reads are doing then
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace {

std::string shown(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void do_waitkey(kor::Host& host) {
    int drained = 0;
    while (host.read_key(false) != kor::key_none) ++drained;
    host.out("drained=" + std::to_string(drained) + "\nKEY?");
    host.out("\nkey=" + std::to_string(host.read_key(true)) + "\n");
}

void perform(kor::Host& host, const std::string& action) {
    if (action.rfind("line:", 0) == 0) {
        host.out("LINE?");
        std::string line;
        const bool ok = host.read_line(std::stoi(action.substr(5)), &line);
        host.out(ok ? "\nline=" + shown(line) + "\n" : std::string("\nline-end\n"));
    } else if (action == "key") {
        host.out("KEY?");
        host.out("\nkey=" + std::to_string(host.read_key(true)) + "\n");
    } else if (action == "waitkey") {
        do_waitkey(host);
    } else if (action == "peek") {
        host.out("peek=" + std::to_string(host.read_key(false)) + "\n");
    } else if (action.rfind("sleep:", 0) == 0) {
        host.out("SLEEP\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(action.substr(6))));
        host.out("AWAKE\n");
    } else if (action.rfind("exit:", 0) == 0) {
        const int ms = std::stoi(action.substr(5));
        std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std::exit(0);
        }).detach();
    } else if (action == "bell") {
        host.bell();
    } else {
        host.err("keyprobe: unknown action " + action + "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    kor::Host host;
    kor::DosMachine machine{host};
    std::string error;
    if (kor::make_real_host(&machine, &error) != 0) {
        host.err(error + "\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) perform(host, argv[i]);
    host.out("DONE\n");
    return 0;
}
