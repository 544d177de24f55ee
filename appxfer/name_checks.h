// Checking and completing the application names typed or given on the
// command line. The name text is rewritten in place: trimmed, then replaced
// by the completed application directory ("C:\MYAPP.!ap").
#pragma once

#include <string>

#include "app/application_name.h"
#include "appxfer/run_state.h"

namespace kor::appxfer {

// Longest name accepted: what the prompt's line of capacity 64 can hold.
constexpr std::size_t max_name_length = 63;

using app::check_name_syntax;

// 0 when accepted, with source_drive, source_name, source_dir (and tape_mode
// for a "TAPE:" name) set and `text` replaced by source_dir; 1 when refused,
// after a newline and the reason have been shown.
int check_source_name(RunState& state, std::string& text);

// As check_source_name for target_drive, target_name and target_dir; a bare
// drive takes the source's name, so it runs after check_source_name. Refuses
// "TAPE:", a target that is a file, and the source directory itself.
int check_target_name(RunState& state, std::string& text);

}  // namespace kor::appxfer
