// The copy command itself: one file, byte for byte, keeping the source's
// modification time, with what a DOS copy command prints.
#pragma once

#include <string>

#include "korcmd/command_line.h"
#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korcmd {

// Copies command.source to command.target (into it, under the source's
// name, when the target is a directory) and returns the lines to print:
// "        1 file(s) copied", or one error line and "        0 file(s) copied".
// A failed copy leaves no target behind; a target whose time stamp cannot
// be set is a failed copy ("File creation error - TARGET"). for_terminal: the lines go to a
// terminal, so the names in them are shown with their control bytes marked
// (common/messages.h); otherwise they keep every byte.
std::string run_copy(DosMachine& machine, const CopyCommand& command, bool for_terminal);

// The file the copy would write: command.target, or the source's name in it
// when it is a directory; empty when a target ending in a separator names
// no directory.
std::string copy_target(DosMachine& machine, const CopyCommand& command);

// Copies stop between blocks when SIGINT, SIGTERM or SIGHUP comes: the
// partial target is deleted and the program ends by that signal
// (ProgramEnd with its `signal` set).

}  // namespace kor::korcmd
