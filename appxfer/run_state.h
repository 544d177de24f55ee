// The transfer's run state: one record, set up at start-up and by the name
// checks, handed to every step of the transfer. Nothing is program-wide.
#pragma once

#include <cstdint>
#include <string>

#include "common/command_copy.h"
#include "common/messages.h"
#include "platform/dos/dos_machine.h"

namespace kor::appxfer {

struct RunState {
    Console console;
    CommandCopyState command_copy;  // the command-processor copy's once-per-run decision

    // --- start-up and the name checks -----------------------------------
    std::string current_drive;  // "D:", the drive of the working directory at start
    MachineMode os_mode = MachineMode::os2;  // kept result of machine_mode
    bool tape_mode = false;     // the source was written "TAPE:..."; never cleared
    std::string source_drive;   // "C:"; empty in tape mode
    std::string source_name;    // name part, no extension ("MYAPP")
    std::string source_dir;     // "C:\MYAPP.!ap"; "\MYAPP.!ap" in tape mode without a drive
    std::string target_drive;   // "A:"
    std::string target_name;
    std::string target_dir;     // "A:\MYAPP.!ap"
    int source_removable = 0;   // 1 removable, 0 fixed, -1 cannot tell

    // --- the transfer frame ---------------------------------------------
    std::string source_bill;  // source_dir + "\" + source_name + "._bm"
    std::string target_bill;  // target_dir + "\" + target_name + "._bm"
    bool target_existed = false;

    // --- the application copy -------------------------------------------
    std::uint16_t missing_count = 0;  // listed files reported missing
    std::string current_file;         // the application file being handled
    std::string last_file;            // the last file handled, in the form found; empty at start
    std::string listed_path;          // the listed-file walk's working path; its storage serves every file

    // --- the disk copy and the diskette set ------------------------------
    std::uint16_t volume_number = 1;      // diskette expected in the source drive; only grows
    std::string bill_extension = "._bm";  // ".!bm" when the source bill is in its saved form only
    std::string given_path;               // the path handed to the listed-file copy, before any change of form
    std::string temp_bill;                // the bill's temporary copy in the target drive's root
};

}  // namespace kor::appxfer
