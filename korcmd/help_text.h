// korcmd's --help text.
#pragma once

#include <string_view>

namespace kor::korcmd {

// One string built from adjacent literals, so each line needs its own \n and quotes inside it are
// escaped. The two count lines quoted here repeat copied_one and copied_none in copy_command.cpp,
// eight leading blanks included, and have to change with them. Exit status 0 covers a copy that
// failed: run_copy reports failure in its text, and a caller has to read the count line to learn
// the outcome. The view refers to static storage, so it stays valid throughout the run.
constexpr std::string_view help_text =
    "Usage: korcmd /c copy SOURCE TARGET [>FILE]\n"
    "       korcmd --help | --version\n"
    "\n"
    "A small command processor that knows one command, copy: appxfer hands its\n"
    "copies to it in machine modes 0 and 2. It copies SOURCE to TARGET (DOS\n"
    "paths; a TARGET that is a directory receives SOURCE's name) byte for byte,\n"
    "keeps the modification time, deletes a partial target, and prints\n"
    "\"        1 file(s) copied\", or an error line and \"        0 file(s)\n"
    "copied\" (into FILE when redirected).\n"
    "\n"
    "Environment:\n"
    "  KOR_DRIVES        the drives: LETTER=PATH[|PATH...] entries separated by\n"
    "                    \";\". Each PATH is a volume, a folder or a disk image.\n"
    "                    Unset: C: is the working directory and there is no\n"
    "                    other drive.\n"
    "  KOR_MACHINE_MODE  0 or dos, 1 or os2 (the default), 2 or os2dos (the DOS\n"
    "                    box of OS/2). A DOS emulator (DOSBox, 86Box) runs plain\n"
    "                    DOS: mode 0.\n"
    "  COMSPEC           names the command processor appxfer runs; unset,\n"
    "                    appxfer runs the korcmd beside it, then along PATH.\n"
    "\n"
    "Exit status:\n"
    "  0  a copy ran (its count line tells whether it copied the file)\n"
    "  1  any other command: \"Bad command or file name\"; a redirection file\n"
    "     that cannot be made, written or closed\n"
    "  2  KOR_DRIVES or KOR_MACHINE_MODE is malformed\n"
    "\n"
    "See korcmd(1) and kor-drives(7): man korcmd\n";

}  // namespace kor::korcmd
