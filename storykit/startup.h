// The installer's start-up: the notice, the arguments, the start-name test,
// the target drive, the definition file and the classes of both drives, and
// then the main work under the run timer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/installer.h"

namespace kor::storykit {

// Printed first, as it stands: five lines, the first followed by an empty one.
constexpr std::string_view start_notice =
    "KOR storykit: installs the storytelling component\n"
    "\n"
    "From the installation diskettes (started as INSTALL) onto a drive you name,\n"
    "or from this system onto diskettes that can install it elsewhere.\n"
    "The definition file copy.!ap\\storykit.def selects the parts.\n"
    "Press Esc at any question or request to stop.\n";

// The start-name test on argument 0 in its DOS form: true when, over its
// first five characters and without regard to case, it equals its own first
// two characters followed by "INSTALL", or "a:INSTALL", "a:\INSTALL" or
// "INSTALL". So C:INSTALL, install and even A:\INFO.EXE pass; B:\INSTALL.EXE
// does not.
bool is_install_name(std::string_view argv0);

// The capacity above which a drive counts as large (a hard disk).
constexpr std::uint32_t large_drive_bytes = 2200000;

// Everything before the main work; `args` is the command line with argument
// 0 first. Leaves the settings complete, or ends the program (throws
// ProgramEnd{1}) after the message of a rejected drive, a cancelled prompt,
// a definition file that cannot be read or a drive whose capacity cannot be
// queried. Nothing is written to any disk.
void start_up(Installer& installer, const std::vector<std::string>& args);

// The whole run: start_up, then the installation under run_timed. Returns
// the exit status after the main work: 0 when it succeeded, 1 when it failed.
// Endings during start-up (and cancels at later questions) throw ProgramEnd.
int run_storykit(Installer& installer, const std::vector<std::string>& args);

}  // namespace kor::storykit
