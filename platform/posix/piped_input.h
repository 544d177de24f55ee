// Keyboard input when standard input is a pipe or a file (scripts, tests):
// the bytes in order, nothing echoed, nothing ever typed ahead.
#pragma once

#include <functional>
#include <string>

namespace kor {

// The next byte of input (0..255), or -1 at the end of input.
using ByteSource = std::function<int()>;

// The bytes up to the next line feed, which ends the line and is not stored;
// a carriage return just before it is dropped. At most capacity - 1 bytes are
// kept, the rest of the line is read and discarded (as if refused). A last
// line without a line feed still counts as a line. Returns false, with *line
// empty, only when the input was already at its end.
bool read_piped_line(const ByteSource& next_byte, int capacity, std::string* line);

// The next byte as a key, or key_end (host.h) at the end of input.
int read_piped_key(const ByteSource& next_byte);

}  // namespace kor
