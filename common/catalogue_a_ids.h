// Message ids of catalogue A (appxfer, xferfix), named after their texts in
// common/catalogue_a.cpp. Ids 2620-2623 and 2810 mean other texts in
// catalogue B; the namespace keeps the two apart.
#pragma once

#include "common/message_ids.h"

namespace kor::cat_a {

constexpr int msg_ask_source_application = 2600;  // "KOR source application ? "
constexpr int msg_ask_target_application = 2601;  // "KOR target application ? "
constexpr int msg_name_required = 2610;
constexpr int msg_files_not_found = 2611;          // "%s files were not found"
constexpr int msg_name_not_root = 2612;
constexpr int msg_wrong_extension = 2613;          // "... extension must be %s."
constexpr int msg_no_application = 2614;           // "Application %s, does not exist."
constexpr int msg_application_is_file = 2615;
constexpr int msg_bad_name_syntax = 2616;
constexpr int msg_same_applications = 2617;
constexpr int msg_cannot_open_bill = 2618;         // "Unable to open bill of materials file %s"
constexpr int msg_bad_bill_signature = 2619;       // "Invalid file signature in %s"
constexpr int msg_listed_file_missing = 2620;      // "File %s is in application list but does not exist"
constexpr int msg_same_file = copy_same_file;      // "Source and target file are the same name"
constexpr int msg_cannot_open_source = copy_no_source;
constexpr int msg_cannot_open_target = copy_no_target;
constexpr int msg_cannot_open_marker = 2624;       // "Unable to open volume marker file %s."
constexpr int msg_wrong_volume = 2625;             // "Diskette %s is not the correct volume."
constexpr int msg_cannot_open_tape = 2626;
constexpr int msg_cannot_open_script = 2627;       // "Unable to open bat or cmd file %s"
constexpr int msg_target_is_tape = 2633;
constexpr int msg_application_in_use = 2634;
constexpr int msg_insert_diskette = 2810;          // "Insert diskette %d in drive %s"
constexpr int msg_target_path_too_long = 2828;
constexpr int msg_embedded_blanks = 2840;
constexpr int msg_unexpected_end = 2851;
constexpr int msg_seek_error = 2852;
constexpr int msg_write_error = 2853;

}  // namespace kor::cat_a
