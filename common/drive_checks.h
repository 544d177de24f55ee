// Cleaning a typed answer, checking a drive specification, asking about a
// drive and the machine mode. Results are message ids; nothing prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

// Trims white space in place; 2840 when white space remains inside.
int trim_blanks(std::string& text);
// Trims and normalises ("c" -> "C:"); 0, 2819, 2822, 2823 or 2824.
int check_drive(DosMachine& machine, std::string& spec);
// Only the first character is read. 0, 2822, 2823 or 2824; *count 0 on failure.
int drive_free_bytes(DosMachine& machine, std::string_view spec, std::uint32_t* count);
int drive_total_bytes(DosMachine& machine, std::string_view spec, std::uint32_t* count);
// 1 removable, 0 fixed, -1 cannot tell. Drive number 1 is A:.
int drive_is_removable(DosMachine& machine, int drive_number);
int spec_is_removable(DosMachine& machine, std::string_view spec);
// The line for standard error that goes with message `id` when that is 2824
// ("drive not valid") and KOR_DRIVES is unset, so that a new user learns
// where drives come from; empty otherwise. Never part of standard output,
// which stays as the original showed it.
std::string drive_hint(const DosMachine& machine, int id);
// DOS, OS/2 protected mode, or the DOS box of OS/2: as the settings gave it.
MachineMode machine_mode(DosMachine& machine);
std::uint16_t os_version(DosMachine& machine);

}  // namespace kor
