// What every program's main does around its own work: set up the real host
// (a bad KOR_DRIVES or KOR_MACHINE_MODE ends with its line on standard error
// and status 2), run the body with the arguments (argument 0 included), and
// turn a ProgramEnd thrown from deep inside into the exit status (or, for
// a copy stopped by a signal, into the end by that signal).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kor {

using ProgramBody = std::function<int(Host& host, const std::vector<std::string>& args)>;

int run_program_main(int argc, char** argv, const ProgramBody& body);

}  // namespace kor
