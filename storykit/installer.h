// The installer's run state: the settings taken at start-up, the media
// directory choice, the configuration update's flags and the installing
// counters. One `Installer` lives for the whole run and is handed to every
// step; nothing is program-wide.
#pragma once

#include <cstdint>
#include <string>

#include "common/messages.h"
#include "platform/dos/dos_machine.h"

namespace kor::storykit {

struct Settings {
    std::string source_drive;  // "A:"
    std::string target_drive;  // "C:"
    bool install_mode = false;
    bool copyoff_mode = false;
    bool code1_option = false;
    bool code2_option = false;
    bool audio_option = false;
    bool video_option = false;
    bool serial_option = false;
    bool code3_option = false;
    bool code4_option = false;
    bool code5_option = false;
    bool code6_option = false;
    bool code7_option = false;
    bool code8_option = false;
    bool media_wanted = false;  // video or serial, fixed after the selection line
    int source_removable = 0;   // non-zero counts as removable
    int target_removable = 0;
    bool source_is_large = false;
    bool target_is_large = false;
    std::string system_dir;     // e.g. C:\SYSTEM.!kr, built at the start of the main work
};

// The media directory choice (made at most once per run).
struct MediaChoice {
    bool selected = false;  // select_media_directory has run
    bool mmedia_found = false;
    bool vidstart_found = false;
    std::string media_name;         // at most 143 characters
    std::string media_drive = "C:";
    std::string media_dir;          // e.g. C:\MMEDIA
    std::string media_dll_dir;      // e.g. C:\MMEDIA\DLL
};

// Flags of the configuration update.
struct ConfigFlags {
    bool config_changed = false;
    bool audio_seen = false;
    bool video_seen = false;
    bool serial_seen = false;
    bool iopl_seen = false;
    bool libpath_seen = false;
    bool path_seen = false;
    bool system_dir_listed = false;
    bool dll_dir_listed = false;
    // A line that needed a change stayed as it was (its rewrite would not
    // fit the line buffer): the user must make the change by hand, and the
    // closing messages say so (2807, 2808) unless the user was told already.
    bool manual_change_needed = false;
};

// Paths and counters of the installing step.
struct InstallState {
    std::string target_system_dir;
    std::string target_copy_dir;
    std::string target_media_dir;
    std::string target_media_dll_dir;
    bool media_dirs_made = false;
    std::uint16_t source_diskette_number = 1;
    std::uint16_t target_diskette_number = 1;
};

struct Installer {
    Console console;
    MachineMode os_mode = MachineMode::os2;  // kept result of machine_mode
    Settings settings;
    MediaChoice media;
    ConfigFlags config;
    InstallState install;
};

}  // namespace kor::storykit
