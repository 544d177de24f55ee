// korset's command line: the subcommands list, check and make, their
// options, and the exit statuses (0 success, 1 when
// the answer is "no" or the work could not be done, 2 for a usage error).
#pragma once

#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korset {

// Runs korset with `args` (argument 0 included). Output goes to the host's
// standard output, errors ("korset: ...") to its standard error.
int run_korset(DosMachine& machine, const std::vector<std::string>& args);

// The text of --help.
std::string help_text();

}  // namespace kor::korset
