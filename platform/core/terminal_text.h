// What a terminal may be shown of text that comes from data or from the
// environment (a file name, a bill record, a typed line, a setting's value).
//
// A byte below 32 and the byte 127 become '?', as a terminal listing shows
// names, so that no file can move the cursor, retitle the window or fake a
// message. So does a UTF-8 encoded C1 control, the pair C2 80 to C2 9F
// (C2 9B is CSI): a UTF-8 terminal obeys it as it obeys ESC. The pair is
// one character on the screen, so it becomes one '?'. Every other byte of
// 128 and above is code-page text and stays, also a C2 before any other
// byte. Pipes and files get the bytes unchanged: the callers filter only
// what goes to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kor {

std::string shown_on_terminal(std::string_view bytes);

// As shown_on_terminal, except that each line feed stays: for text made of
// whole lines (a listing, a message) whose line ends are the program's own.
std::string lines_shown_on_terminal(std::string_view text);

}  // namespace kor
