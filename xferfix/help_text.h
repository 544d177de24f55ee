// xferfix's --help text.
#pragma once

#include <string_view>

namespace kor::xferfix {

// Holds the whole --help text as one compile-time string, which main.cpp passes to the shared
// program start-up together with the program's name. The compiler joins the adjacent literals
// without adding anything, so each printed line needs its own \n; leaving one out would run two
// lines together. Backslashes and quotes are escaped here, so C:\\NEWAPP.!ap prints with single
// backslashes. The exit statuses listed are also checked by the tests, so a change to them
// concerns both places.
constexpr std::string_view help_text =
    "Usage: xferfix SOURCE-BILL TARGET-BILL\n"
    "       xferfix --help | --version\n"
    "\n"
    "Finishes a restore from tape; the tape script that appxfer writes runs it.\n"
    "Puts the restored bill of materials (SOURCE-BILL's name with the extension\n"
    "\"!\", in TARGET-BILL's directory) under its final name TARGET-BILL and\n"
    "records the application's new place in it. Both are DOS paths such as\n"
    "C:\\NEWAPP.!ap\\NEWAPP._bm.\n"
    "\n"
    "Environment:\n"
    "  KOR_DRIVES        the drives: LETTER=PATH[|PATH...] entries separated by\n"
    "                    \";\". Each PATH is a volume, a folder or a disk image.\n"
    "                    Unset: C: is the working directory and there is no\n"
    "                    other drive.\n"
    "  KOR_MACHINE_MODE  0 or dos, 1 or os2 (the default), 2 or os2dos (the DOS\n"
    "                    box of OS/2). A DOS emulator (DOSBox, 86Box) runs plain\n"
    "                    DOS: mode 0.\n"
    "  COMSPEC           not used by xferfix.\n"
    "  KOR_HINTS         1: the hint lines on standard error also into a pipe or\n"
    "                    a file; 0: never. Unset: when it is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  the bill is in place and rewritten\n"
    "  1  a copy or the rewrite failed, the bill is corrupt, or fewer than two\n"
    "     arguments were given\n"
    "  2  KOR_DRIVES or KOR_MACHINE_MODE is malformed\n"
    "\n"
    "See xferfix(1) and kor-drives(7): man xferfix\n";

}  // namespace kor::xferfix
