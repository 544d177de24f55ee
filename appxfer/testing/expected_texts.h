// Test-only: the start-up texts of appxfer as users see them, byte for byte,
// written out independently of the program's own constants.
#pragma once

#include <string>

namespace kor::appxfer::texts {

inline const std::string notice =
    "KOR Application Transfer\n"
    "Saves or restores one KOR application between drives.\n"
    "Source: an application directory on a drive, or TAPE: and a name.\n"
    "Target: a drive, optionally followed by a new application name.\n"
    "Press Escape at a prompt to cancel.\n";
inline const std::string source_prompt = "KOR source application ? ";
inline const std::string target_prompt = "KOR target application ? ";

}  // namespace kor::appxfer::texts
