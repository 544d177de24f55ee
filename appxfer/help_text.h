// appxfer's --help text.
#pragma once

#include <string_view>

namespace kor::appxfer {

// Holds the whole usage message as one constant. The adjacent literals join at compile time with
// nothing put between them, so a line added without its own \n would run into the next, and a
// quote inside the text needs a backslash. The view points into static storage, so it can be
// passed on without a copy and never has to be freed. The exit status part must stay in step with
// the program: 1 covers a completed disk transfer as well as a refused one, as the host safety
// tests expect, so a caller tells them apart by a numbered message such as Q623.
constexpr std::string_view help_text =
    "Usage: appxfer [SOURCE [TARGET]]\n"
    "       appxfer --help | --version\n"
    "\n"
    "Saves or restores one KOR application between hard disks and diskette sets,\n"
    "joining files that continue from one diskette to the next. With a TAPE:\n"
    "source it writes the script and response file for the tape utility instead.\n"
    "SOURCE is an application such as C:MYAPP or TAPE:MYAPP; TARGET a drive,\n"
    "optionally with a new name (A:, C:NEWAPP). A name not given is asked for;\n"
    "Escape or the end of standard input cancels.\n"
    "\n"
    "Environment:\n"
    "  KOR_DRIVES        the drives: LETTER=PATH[|PATH...] entries separated by\n"
    "                    \";\". Each PATH is a volume, a folder or a disk image;\n"
    "                    several make a diskette set. Unset: C: is the working\n"
    "                    directory and there is no other drive.\n"
    "  KOR_MACHINE_MODE  0 or dos, 1 or os2 (the default), 2 or os2dos (the DOS\n"
    "                    box of OS/2). A DOS emulator (DOSBox, 86Box) runs plain\n"
    "                    DOS: mode 0. In 0 and 2 files are copied\n"
    "                    through the command processor.\n"
    "  COMSPEC           that command processor; unset: korcmd beside appxfer,\n"
    "                    then along PATH.\n"
    "  KOR_HINTS         1: the hint lines on standard error also into a pipe or\n"
    "                    a file; 0: never. Unset: when it is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  a tape preparation wrote its script and response file\n"
    "  1  a disk transfer ended, completed or not, or the run was cancelled or\n"
    "     failed: a completed transfer shows only its Copy lines, diskette\n"
    "     requests and the running time, and no numbered message\n"
    "  2  KOR_DRIVES or KOR_MACHINE_MODE is malformed\n"
    "\n"
    "appxfer never splits an application over diskettes and never writes volume\n"
    "markers.\n"
    "\n"
    "See appxfer(1) and kor-drives(7): man appxfer\n";

}  // namespace kor::appxfer
