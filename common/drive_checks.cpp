// Typed-answer cleaning, drive specifications and drive queries.
#include "common/drive_checks.h"

#include "common/ascii.h"
#include "common/catalogue_a_ids.h"
#include "platform/dos/dos_files.h"

namespace kor {

namespace {


enum class Space { free_bytes, total_bytes };

// Gives both public byte queries their result; `which` picks the figure that reaches `count`. An
// empty spec becomes '\0', which falls outside A..Z like a digit or a high byte, so drive_space is
// called with capital letters alone.
int drive_bytes(DosMachine& machine, std::string_view spec, std::uint32_t* count, Space which) {
    std::uint32_t free_bytes = 0;
    std::uint32_t total_bytes = 0;
    char letter = spec.empty() ? '\0' : upper_ascii(spec[0]);
    int result = msg_drive_not_valid;
    if (letter >= 'A' && letter <= 'Z') {
        result = drive_space(machine, letter, &free_bytes, &total_bytes);
        const bool named = result == 0 || result == msg_drive_write_protected || result == msg_drive_not_ready;
        // Folds every other failure into "not valid", so that callers have just four results to
        // handle: 0, write-protected, not ready and not valid.
        if (!named) result = msg_drive_not_valid;
    }
    // check_drive passes nullptr because it wants the result alone. A failure stores 0, whatever
    // drive_space left in the locals.
    if (count != nullptr) {
        *count = result != 0 ? 0 : (which == Space::free_bytes ? free_bytes : total_bytes);
    }
    return result;
}

}  // namespace

int trim_blanks(std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && is_white_space(text[first])) ++first;
    // `last` stops at `first`, so a text of three blanks ends with both at 3, and substr(3, 0)
    // gives an empty string.
    std::size_t last = text.size();
    while (last > first && is_white_space(text[last - 1])) --last;
    text = text.substr(first, last - first);
    // The trimmed text has been stored by now, so a refusal still changes the caller's string: " a
    // b " comes back as "a b".
    for (char c : text) {
        if (is_white_space(c)) return cat_a::msg_embedded_blanks;
    }
    return 0;
}

int check_drive(DosMachine& machine, std::string& spec) {
    trim_blanks(spec);  // an inner blank fails the length test below anyway
    if (spec.size() > 2 || (spec.size() == 2 && spec[1] != ':')) return msg_drive_not_letter;
    // Any single character passes as a letter here: ":" becomes "::" and "1" becomes "1:". The
    // letter test in drive_bytes then refuses them, and an empty spec too.
    if (!spec.empty()) spec = std::string{upper_ascii(spec[0]), ':'};
    return drive_free_bytes(machine, spec, nullptr);
}

int drive_free_bytes(DosMachine& machine, std::string_view spec, std::uint32_t* count) {
    return drive_bytes(machine, spec, count, Space::free_bytes);
}

int drive_total_bytes(DosMachine& machine, std::string_view spec, std::uint32_t* count) {
    return drive_bytes(machine, spec, count, Space::total_bytes);
}

int drive_is_removable(DosMachine& machine, int drive_number) {
    // A: and B: are diskette drives by definition; nothing is asked.
    if (drive_number == 1 || drive_number == 2) return 1;
    // Numbers outside A..Z name no drive at all: "cannot tell".
    if (drive_number < 1 || drive_number > 26) return -1;
    return drive_removable(machine, static_cast<char>('A' + drive_number - 1));
}

int spec_is_removable(DosMachine& machine, std::string_view spec) {
    char letter = spec.empty() ? '\0' : upper_ascii(spec[0]);
    // 'c' gives 3. An empty spec gives 0 - 65 + 1 = -64, which the range test answers with -1.
    return drive_is_removable(machine, letter - 'A' + 1);
}

std::string drive_hint(const DosMachine& machine, int id) {
    // The text brings its own "hint: " and line end, so a caller writes it as it stands.
    if (id != msg_drive_not_valid || !machine.drives.from_working_dir) return "";
    return "hint: KOR_DRIVES is unset, so C: (the working directory) is the only drive;"
           " set it as LETTER=PATH[|PATH...] entries separated by \";\" (see kor-drives(7))\n";
}

MachineMode machine_mode(DosMachine& machine) { return machine.mode; }

// The major version is in the high byte: 4.0 for DOS, 10.20 for both other modes. The version
// alone therefore can't tell protected mode from the DOS box; machine_mode can.
std::uint16_t os_version(DosMachine& machine) { return machine.mode == MachineMode::dos ? 0x0400 : 0x0A14; }

}  // namespace kor
