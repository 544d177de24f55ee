// storykit's --help text.
#pragma once

#include <string_view>

namespace kor::storykit {

// Holds the whole --help screen as one compile-time string view over static storage, so reading it
// needs no allocation and the view never dangles. The compiler joins the adjacent literals with
// nothing between them, so each line must carry its own \n; without it, two lines of help would
// run together. Escapes take more room here than on screen: C:\\CONFIG.SYS prints with one
// backslash, so align columns by the printed width. The limits quoted are behaviour the tests
// exercise: a 1440k source is 1,474,560 bytes, under 2,200,000, so the CONFIG.SYS question appears
// when installing from it onto a larger drive.
constexpr std::string_view help_text =
    "Usage: INSTALL [DRIVE]           (storykit started under the name INSTALL)\n"
    "       storykit [DRIVE | copyoff]\n"
    "       storykit --help | --version\n"
    "\n"
    "Started as INSTALL, installs the storytelling component from the\n"
    "installation diskette in A: onto DRIVE (asked for; C: by default) and\n"
    "offers to update C:\\CONFIG.SYS. Started under another name, copies the\n"
    "component from the current drive onto diskettes in DRIVE (A: by default)\n"
    "that can install it elsewhere; copyoff takes both drives from the\n"
    "definition file. An installation diskette holds the program as\n"
    "system.!kr\\storykit.exe beside copy.!ap\\storykit.def. The CONFIG.SYS\n"
    "update is offered only from a small source drive (2,200,000 bytes or less)\n"
    "onto a larger target, and never in machine mode 0. Escape or the end of\n"
    "standard input cancels.\n"
    "\n"
    "Environment:\n"
    "  KOR_DRIVES        the drives: LETTER=PATH[|PATH...] entries separated by\n"
    "                    \";\". Each PATH is a volume, a folder or a disk image;\n"
    "                    several make a diskette set. Unset: C: is the working\n"
    "                    directory and there is no other drive.\n"
    "  KOR_MACHINE_MODE  0 or dos, 1 or os2 (the default), 2 or os2dos (the DOS\n"
    "                    box of OS/2). A DOS emulator (DOSBox, 86Box) runs plain\n"
    "                    DOS: mode 0. In mode 0 C:\\CONFIG.SYS is left alone.\n"
    "  COMSPEC           not used by storykit.\n"
    "  KOR_HINTS         1: the hint lines on standard error also into a pipe or\n"
    "                    a file; 0: never. Unset: when it is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  the installation or copy succeeded\n"
    "  1  it failed or was cancelled\n"
    "  2  KOR_DRIVES or KOR_MACHINE_MODE is malformed\n"
    "\n"
    "See storykit(1) and kor-drives(7): man storykit\n";

}  // namespace kor::storykit
