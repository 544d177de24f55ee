// Message ids of catalogue B (storykit), named after their texts in
// common/catalogue_b.cpp. Ids 2620-2623 and 2810 mean other texts in
// catalogue A; the namespace keeps the two apart.
#pragma once

#include "common/message_ids.h"

namespace kor::cat_b {

constexpr int msg_ask_target_drive = 2601;         // "KOR target drive ? (default %s)"
constexpr int msg_wrong_diskette_volume = 2620;    // "File %s not found.  Incorrect diskette volume."
constexpr int msg_same_drives = copy_same_file;    // "Source drive and target drive may not be same."
constexpr int msg_listed_file_missing = copy_no_source;  // "File %s is listed in KOR.bom but ..."
constexpr int msg_cannot_open_output = copy_no_target;   // "Unable to open output file"
constexpr int msg_not_on_storykit_diskette = 2802; // "%s file not found: change to drive with ..."
constexpr int msg_system_call_failed = 2803;
// Not in the catalogue: shown as its "not in SKMSG.cnc" fallback, as it
// always has been, when the installer's work copy of the bill cannot be opened.
constexpr int msg_work_bill_unopened = 2804;
constexpr int msg_completed = 2806;                // "Storykit completed successfully."
constexpr int msg_read_guide = 2807;
constexpr int msg_environment_changes = 2808;
constexpr int msg_insert_source_diskette = 2809;
constexpr int msg_insert_target_diskette = 2810;
constexpr int msg_target_too_small = 2812;
constexpr int msg_ask_replace_backup = 2901;       // "C:\CONFIG.BAK already exists. ... (Y/N)? "
constexpr int msg_cannot_open = 2902;              // "Cannot open %s "
constexpr int msg_config_needs_change = 2903;
constexpr int msg_reboot_needed = 2904;
constexpr int msg_reboot_keys = 2905;
constexpr int msg_ask_update = 2906;
constexpr int msg_config_in_use = 2907;

}  // namespace kor::cat_b
