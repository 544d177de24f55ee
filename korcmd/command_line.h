// The one command line korcmd understands: "copy SOURCE TARGET", any case,
// optionally followed by ">FILE" or "> FILE". There are no command
// separators: every other character is part of a name.
#pragma once

#include <string>
#include <string_view>

namespace kor::korcmd {

struct CopyCommand {
    std::string source;
    std::string target;
    std::string output;  // the redirection's file; empty when not redirected
};

// true with *command filled when `line` is such a copy command.
bool parse_copy_command(std::string_view line, CopyCommand* command);

}  // namespace kor::korcmd
