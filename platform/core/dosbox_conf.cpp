// The [autoexec] section of a DOSBox configuration as a drive map.
#include "platform/core/dosbox_conf.h"

#include <vector>

namespace kor {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The words of a command line: blanks separate them, double quotes group
// blanks into one and are themselves dropped. False on an unclosed quote.
bool split_words(std::string_view line, std::vector<std::string>* words) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        std::string word;
        bool quoted = false;
        for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else {
                word.push_back(line[i]);
            }
        }
        if (quoted) return false;
        words->push_back(std::move(word));
    }
    return true;
}

// "c" or "C:" names drive C:; anything else is no letter (-1).
int letter_index(const std::string& word) {
    if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return -1;
    const char c = word[0];
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

bool is_boot_drive_number(const std::string& word) {
    return word.size() == 1 && word[0] >= '0' && word[0] <= '3';
}

// What one mount or imgmount line asks for.
struct MountLine {
    bool unmount = false;
    bool floppy = false;
    std::vector<std::string> args;  // the words that are not options
};

struct Option {
    const char* name;
    bool takes_value;
};

// The options each command takes: those that change nothing here are
// accepted so that a working configuration is read as it stands.
constexpr Option mount_options[] = {{"-t", true},      {"-label", true}, {"-freesize", true},
                                    {"-u", false},     {"-nocachedir", false}};
constexpr Option imgmount_options[] = {{"-t", true}, {"-fs", true}, {"-size", true}, {"-u", false}};

const Option* find_option(bool image, const std::string& name) {
    const std::string key = lower(name);
    if (image) {
        for (const Option& o : imgmount_options) {
            if (key == o.name) return &o;
        }
    } else {
        for (const Option& o : mount_options) {
            if (key == o.name) return &o;
        }
    }
    return nullptr;
}

// Checks an option's value; sets `floppy` for a diskette drive.
bool take_value(bool image, const std::string& name, const std::string& value, MountLine* out,
                std::string* reason) {
    const std::string key = lower(name), v = lower(value);
    if (key == "-t") {
        const bool known = image ? (v == "floppy" || v == "hdd") : (v == "floppy" || v == "dir" || v == "cdrom");
        if (!known) {
            *reason = "unknown drive type \"" + value + "\"";
            return false;
        }
        out->floppy = v == "floppy";
    } else if (key == "-fs" && v != "fat") {
        *reason = "only a FAT file system can be a drive";
        return false;
    }
    return true;
}

bool read_options(bool image, const std::vector<std::string>& words, MountLine* out, std::string* reason) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() < 2 || w[0] != '-') {
            out->args.push_back(w);
            continue;
        }
        const Option* option = find_option(image, w);
        if (option == nullptr) {
            *reason = "unknown option \"" + w + "\"";
            return false;
        }
        if (!option->takes_value) {
            out->unmount = true;
            continue;
        }
        if (i + 1 == words.size()) {
            *reason = "option \"" + w + "\" without its value";
            return false;
        }
        if (!take_value(image, w, words[++i], out, reason)) return false;
    }
    return true;
}

// `~` and `~/...` are the home directory; a relative path is taken against
// the configuration file's folder.
bool resolve_path(const std::string& path, const DosboxConfPlaces& places, std::string* out, std::string* reason) {
    if (path == "~" || path.starts_with("~/")) {
        if (!places.home || places.home->empty()) {
            *reason = "\"~\" but no home directory is known (HOME unset)";
            return false;
        }
        *out = *places.home + path.substr(1);
        return true;
    }
    if (path.starts_with("/") || places.folder.empty()) {
        *out = path;
        return true;
    }
    *out = places.folder.ends_with("/") ? places.folder + path : places.folder + "/" + path;
    return true;
}

// Applies one mount/imgmount line to `map`; false with `reason` when it cannot be read.
bool apply_mount(bool image, const std::vector<std::string>& words, const DosboxConfPlaces& places,
                 DriveMap* map, std::string* reason) {
    MountLine line;
    if (!read_options(image, words, &line, reason)) return false;
    if (line.args.empty()) {
        *reason = "no drive letter";
        return false;
    }
    // A BIOS drive number (a boot disk) gives no drive letter.
    if (image && is_boot_drive_number(line.args[0])) return true;
    const int index = letter_index(line.args[0]);
    if (index < 0) {
        *reason = "\"" + line.args[0] + "\" is not a drive letter";
        return false;
    }
    Drive& drive = map->drives[static_cast<std::size_t>(index)];
    if (line.unmount) {
        drive = Drive{};
        return true;
    }
    if (line.args.size() < 2 || (!image && line.args.size() > 2)) {
        *reason = line.args.size() < 2 ? "no path" : "more than one folder";
        return false;
    }
    std::vector<std::string> volumes;
    for (std::size_t i = 1; i < line.args.size(); ++i) {
        std::string path;
        if (line.args[i].empty() || !resolve_path(line.args[i], places, &path, reason)) {
            if (line.args[i].empty()) *reason = "an empty path";
            return false;
        }
        volumes.push_back(std::move(path));
    }
    if (drive.mapped) return true;  // the emulator refuses a second mount of a letter
    drive = Drive{true, std::move(volumes), 0, line.floppy};
    return true;
}

// The command word of a line, without a leading "@" (echo off), in lower case.
std::string command_of(const std::vector<std::string>& words) {
    if (words.empty()) return "";
    std::string_view w = words[0];
    if (w.starts_with("@")) w.remove_prefix(1);
    return lower(w);
}

}  // namespace

bool parse_dosbox_conf(std::string_view text, const DosboxConfPlaces& places, DriveMap* map,
                       DosboxConfError* error) {
    DriveMap result;
    bool in_autoexec = false;
    std::size_t number = 0;
    while (!text.empty() || number == 0) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view line = trimmed(raw);
        if (line.starts_with("[")) {
            const std::size_t close = line.find(']');
            in_autoexec = close != std::string_view::npos && lower(trimmed(line.substr(1, close - 1))) == "autoexec";
            continue;
        }
        if (!in_autoexec || line.empty() || line.starts_with("#")) continue;
        std::vector<std::string> words;
        std::string reason;
        bool ok = split_words(line, &words);
        if (!ok) reason = "a quote is not closed";
        const std::string command = command_of(words);
        if (ok && (command == "mount" || command == "imgmount")) {
            ok = apply_mount(command == "imgmount", words, places, &result, &reason);
        }
        if (!ok) {
            *error = DosboxConfError{number, std::string(raw), reason};
            return false;
        }
    }
    result.from_working_dir = false;
    *map = std::move(result);
    return true;
}

}  // namespace kor
