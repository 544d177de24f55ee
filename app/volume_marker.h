// The volume marker of a diskette set: a text file "volume" in the
// application directory whose first line is the diskette's number.
#pragma once

#include <string>

namespace kor::app {

// The number a marker's first line holds: leading white space and a sign
// allowed, digits up to the first other character, 0 without digits.
int volume_number_of(const std::string& text);

}  // namespace kor::app
