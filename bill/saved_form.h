// The saved form of an application file's name: the "_" that begins the
// extension becomes "!" ("MYAPP._bm" -> "MYAPP.!bm", "CASTLE._ST" -> "CASTLE.!ST").
#pragma once

#include <string>

namespace kor::bill {

// Looks at the character after the last "." of the whole path: a "_" is
// replaced by "!" and the result is 0; a path without "." is left as it is
// with result 0; otherwise the path is unchanged and the result is 1.
int to_saved_form(std::string& path);

}  // namespace kor::bill
