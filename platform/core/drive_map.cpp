/*
 * Turns a KOR_DRIVES value into a drive map and back, and looks drives up by letter. Parsing
 * splits the value into entries and each entry into volumes, working on a map of its own until
 * everything has been accepted. The readers take a drive's current index modulo the size of its
 * set, so it may run past the end.
 */
#include "platform/core/drive_map.h"

#include "platform/core/ascii.h"

namespace kor {

namespace {

// Both 'c' and 'C' give 2; callers must test for -1 before indexing.
int letter_index(char letter) {
    return is_ascii_letter(letter) ? upper_ascii(letter) - 'A' : -1;
}

// Empty parts are kept, so that the parser can refuse them: "/d1||/d3" gives "/d1", "" and "/d3".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool parse_drive_map(const std::string& value, DriveMap* map, std::string* bad_entry) {
    DriveMap parsed;
    // Splitting "" would give one empty entry, which the loop below refuses.
    if (value.empty()) {
        *map = parsed;  // set but empty: no drive at all
        return true;
    }
    std::vector<std::string> entries = split(value, ';');
    // One trailing separator is a habit from PATH and means nothing; an empty
    // entry anywhere else (a doubled separator, a leading one, two at the end)
    // has no "=" and is refused like any other malformed entry.
    if (entries.size() > 1 && entries.back().empty()) entries.pop_back();
    for (const std::string& entry : entries) {
        std::string::size_type eq = entry.find('=');
        int index = eq == 1 ? letter_index(entry[0]) : -1;
        // The index is tested before it is used, as -1 would reach outside the array.
        if (eq == std::string::npos || index < 0 || parsed.drives[index].mapped) {
            *bad_entry = entry;
            return false;
        }
        // Only the first "=" separates: "C=/a=b" maps C to "/a=b".
        std::vector<std::string> volumes = split(entry.substr(eq + 1), '|');
        for (const std::string& volume : volumes) {
            if (volume.empty()) {
                *bad_entry = entry;
                return false;
            }
        }
        parsed.drives[index].mapped = true;
        parsed.drives[index].volumes = volumes;
        parsed.drives[index].current = 0;
    }
    *map = parsed;
    return true;
}

Drive* drive_of(DriveMap& map, char letter) {
    int index = letter_index(letter);
    return index < 0 ? nullptr : &map.drives[index];
}

const Drive* drive_of(const DriveMap& map, char letter) {
    int index = letter_index(letter);
    return index < 0 ? nullptr : &map.drives[index];
}

std::string current_volume(const DriveMap& map, char letter) {
    const Drive* drive = drive_of(map, letter);
    // The test for an empty set also keeps the modulo below from dividing by zero.
    if (drive == nullptr || !drive->mapped || drive->volumes.empty()) return "";
    return drive->volumes[drive->current % drive->volumes.size()];
}

bool holds_later_volumes(const DriveMap& map) {
    for (const Drive& drive : map.drives) {
        if (drive.mapped && !drive.volumes.empty() && drive.current % drive.volumes.size() != 0) return true;
    }
    return false;
}

std::string drive_map_value(const DriveMap& map) {
    std::string value;
    for (std::size_t index = 0; index < map.drives.size(); ++index) {
        const Drive& drive = map.drives[index];
        // A drive without volumes would be written as "C=", which parse_drive_map refuses.
        if (!drive.mapped || drive.volumes.empty()) continue;
        if (!value.empty()) value += ';';
        value += static_cast<char>('A' + index);
        value += '=';
        const std::size_t count = drive.volumes.size();
        for (std::size_t step = 0; step < count; ++step) {
            if (step != 0) value += '|';
            // With three volumes and current 2, the indices run 2, 0, 1.
            value += drive.volumes[(drive.current + step) % count];
        }
    }
    return value;
}

}  // namespace kor
