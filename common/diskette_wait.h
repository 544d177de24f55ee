// The answer to a diskette request ("Insert diskette N in drive X", "Press
// any key to continue."), the same wherever a program asks for one.
#pragma once

#include <string_view>

#include "common/messages.h"

namespace kor {

// Waits for a key. True for any key but Escape: `drive` (when not empty) is
// then taken to hold a new medium, whatever was seen on it forgotten. False
// after a line feed and 2829 when the user cancelled with Escape.
bool wait_for_diskette(const Console& console, std::string_view drive);

}  // namespace kor
