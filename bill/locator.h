// The application locator that a bill's path table records as its first
// string: the application's drive letter and directory name ("CMYAPP.!ap"
// for C:\MYAPP.!ap, "A_SYS" for A:\_SYS.!ap).
#pragma once

#include <string>
#include <string_view>

namespace kor::bill {

// From the temporary copy's name X:\NAME.! (the disk transfer): the
// characters of the path without the second one (the colon) and without any
// backslash; then, when the result's second character is "_", its last two
// characters are dropped, otherwise "ap" is appended.
// "A:\MYAPP.!" -> "AMYAPP.!ap", "A:\_SYS.!" -> "A_SYS".
std::string locator_from_temp_name(std::string_view temp_name);

// From a bill lying in its application directory (the restore in place):
// the drive letter, then the directory part of the path without backslashes;
// a directory name that begins with "_" loses its extension, as the disk
// transfer's locator does. `current_drive` stands in for a path without a
// drive. "C:\NEWAPP.!ap\NEWAPP._bm" -> "CNEWAPP.!ap",
// "C:\_SYS\_SYS._bm" and "C:\_SYS.!ap\_SYS._bm" -> "C_SYS".
std::string locator_from_bill_path(std::string_view bill_path, char current_drive);

// The application directory of a bill path: everything before its last
// backslash or slash ("C:\NEWAPP.!ap\NEWAPP._bm" -> "C:\NEWAPP.!ap"); a path
// without one gives its drive part ("C:") or "".
std::string bill_directory(std::string_view bill_path);

}  // namespace kor::bill
