// Ending the program from deep inside its work (a cancel at a typed line, a
// fatal error inside a bill of materials, a signal that stopped a copy).
// Thrown, caught by the program's main (or a test); open files close as the
// stack unwinds. A step that owns a temporary file may catch it to remove
// the file, and throws it on.
#pragma once

namespace kor {

struct ProgramEnd {
    int status;
    // Non-zero: the signal that stopped the work. The program then ends by
    // that signal (once the stack has unwound), not with `status`.
    int signal = 0;
};

}  // namespace kor
