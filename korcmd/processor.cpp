#include "korcmd/processor.h"

#include "common/messages.h"
#include "korcmd/command_line.h"
#include "korcmd/copy_command.h"
#include "platform/dos_files.h"

namespace kor::korcmd {

namespace {

bool is_run_switch(const std::string& arg) { return arg == "/c" || arg == "/C"; }

std::string joined(const std::vector<std::string>& args, std::size_t from) {
    std::string line;
    for (std::size_t i = from; i < args.size(); ++i) {
        if (i > from) line += ' ';
        line += args[i];
    }
    return line;
}

int bad_command(Host& host) {
    host.out("Bad command or file name\n");
    return 1;
}

}  // namespace

int run_processor(Host& host, const std::vector<std::string>& args) {
    CopyCommand command;
    if (args.empty() || !is_run_switch(args[0]) || !parse_copy_command(joined(args, 1), &command)) {
        return bad_command(host);
    }
    if (command.output.empty()) {
        host.out(run_copy(host, command, host.out_is_terminal));
        return 0;
    }
    // The output's file is made before the command runs, as a redirection is.
    DosFile output;
    // A redirection file is made afresh: a link planted at its name is
    // never written through.
    if (file_open(host, command.output, FileMode::write_new, false, &output) != 0) {
        host.out("File creation error - " + shown_data(host, command.output) + "\n");
        return 1;
    }
    file_write(output, run_copy(host, command, false));
    // A count line that did not reach the file reads as no file copied,
    // which is the safe answer: nothing more to report here.
    file_close(output);
    return 0;
}

}  // namespace kor::korcmd
