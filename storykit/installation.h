// The installer's main work: the target directories, the installation bill
// and its work copy c:\kor.!, each selected file with its source and target
// diskette requests, the configuration update and the closing messages.
//
// Target layout: every file in target_drive\system.!kr, except bill files
// whose directory begins with "copy.!ap" (target_drive\copy.!ap) and, when
// media_wanted is on, codes W (the media directory) and Y (its DLL
// subdirectory). A small target also receives the installer itself as
// target_drive\install.exe and the definition file as
// target_drive\copy.!ap\storykit.def, so that it can install in turn.
#pragma once

#include <string>

#include "storykit/install_bill.h"
#include "storykit/installer.h"

namespace kor::storykit {

// The work copy of the bill: always on drive C:, deleted after reading.
constexpr const char* bill_work_copy = "c:\\kor.!";

// The main work. 0 on success (2806 shown last); otherwise the failure of
// the installation (1, its message shown, the system directory removed when
// still empty, no closing messages), 1 from update_config_sys (no closing
// messages), or its -1 (the closing messages shown, but not 2806).
int run_installation(Installer& installer);

// Finds and copies the bill (into the system directory and to c:\kor.!),
// onto a small target also the installer and the definition file, then
// reads the work copy with read_bill and deletes it. False after the
// message of the failure: 2802 "KOR.bom" when the bill is missing, the copy
// engine's number for a failed copy (c:\kor.! then stays), the fallback text
// of 2804 when c:\kor.! cannot be opened.
bool install_component(Installer& installer);

// At the first selected W or Y line of a run: chooses the media directory
// (which may move target_drive) and makes it and its DLL subdirectory.
// Does nothing once done. False after the pre-scan failed (2902 shown):
// the installation must end.
bool prepare_media_dirs(Installer& installer);

// Installs one selected file: waits for the source diskette that holds it
// (removable source; 2622 otherwise), for a target diskette with room for
// it (removable target; 2623 otherwise; the system directory is made again
// on it), then copies it into its destination directory with the copy line
// 2814. False after the message of a cancel (Escape or end of input: 2829)
// or a failure.
bool install_file(Installer& installer, const std::string& source, const BillLine& line);

}  // namespace kor::storykit
