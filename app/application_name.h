// What an application is called: a directory in the root of a drive named
// NAME.!ap, or _NAME with or without that extension; and the temporary name
// its bill is rewritten under, from which the bill reads its locator.
#pragma once

#include <string>
#include <string_view>

namespace kor::app {

// The extension of an application directory, compared without case.
constexpr std::string_view application_extension = ".!ap";

// The prefix of a restore from tape, compared without case.
constexpr std::string_view tape_prefix = "TAPE:";

// Trims `text`; 0, 2840 (white space inside) or 2616 (a character of
// < > | ( ) % + * ?, a leading dot, more than one dot, or a colon other than
// the second character outside a "TAPE:" prefix). An empty text passes.
int check_name_syntax(std::string& text);

// True for a directory entry that names an application folder: one ending
// in ".!ap" or beginning with "_".
bool is_application_folder_name(std::string_view entry);

// The temporary copy of the bill in the target drive's root, whose name the
// rewrite reads the application locator from: the application directory
// with ".!ap" (in any case) cut to ".!" ("A:\MYAPP.!ap" -> "A:\MYAPP.!");
// a "_" directory without that extension gets ".!" after its name, a
// trailing dot dropped ("A:\_SYS" and "A:\_SYS." -> "A:\_SYS.!").
std::string temp_bill_name(const std::string& target_dir);

// The application directory a temporary bill name stands for when the
// bill's own path names none: the name with "ap" after it
// ("A:\MYAPP.!" -> "A:\MYAPP.!ap").
std::string directory_of_temp_bill(std::string_view temp_bill);

}  // namespace kor::app
