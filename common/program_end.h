// Ending the program from deep inside its work (a cancel at a typed line, a
// fatal error inside a bill of materials). Thrown, caught only by the
// program's main (or a test); open files close as the stack unwinds.
#pragma once

namespace kor {

struct ProgramEnd {
    int status;
};

}  // namespace kor
