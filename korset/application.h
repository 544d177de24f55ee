// The application korset works on, named as appxfer names it ("A:MYAPP",
// "A:\MYAPP.!ap", "_SYS"), and the drive a set is made on ("A:").
#pragma once

#include <string>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korset {

struct Application {
    char drive = 'C';         // upper case
    std::string name;         // "MYAPP", "_SYS"
    std::string folder_name;  // "MYAPP.!ap", "_SYS" (a "_" name keeps what it was given)
    std::string dir;          // "A:\MYAPP.!ap"
    std::string bill_name;    // "MYAPP._bm"

    // "A:MYAPP", as the user would type it again.
    std::string spelled() const { return std::string{drive, ':'} + name; }
    // A path inside the application folder ("A:\MYAPP.!ap\X._ST").
    std::string path(std::string_view inside) const { return dir + "\\" + std::string(inside); }
};

// An application name: an optional drive (the current drive otherwise), a
// name of 1 to 8 characters with appxfer's syntax, in the root, with no
// extension, "." or ".!ap" (a name beginning with "_" keeps any extension
// it has). False with *error set to the reason.
bool parse_application(DosMachine& machine, std::string_view text, Application* app, std::string* error);

// A drive: a letter with or without ":" ("A:", "a", "A:\"). False otherwise.
bool parse_drive(std::string_view text, char* letter);

// "A:"
inline std::string drive_spelled(char letter) { return std::string{letter, ':'}; }

}  // namespace kor::korset
