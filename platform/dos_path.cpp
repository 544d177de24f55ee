#include "platform/dos_path.h"

#include <algorithm>
#include <vector>

#include "platform/dos_files.h"

namespace kor {

namespace {

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_without_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    }
    return true;
}

// Lexical clean-up of a host directory: absolute against the working
// directory, no trailing slash. Symbolic links are deliberately left alone.
std::string absolute_dir(Host& host, const std::string& dir) {
    std::string path = dir;
    if (path.empty() || path[0] != '/') {
        std::string cwd;
        if (host.getcwd && host.getcwd(&cwd)) path = cwd + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::vector<std::string> split_components(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// Applies "." and ".." (clamped at the root) and drops a name's trailing dots.
void push_component(std::vector<std::string>& resolved, std::string name) {
    if (name.find_first_not_of('.') == std::string::npos) {
        if (name.size() == 2 && !resolved.empty()) resolved.pop_back();
        return;  // ".", and ".." at the root, stay where they are
    }
    while (!name.empty() && name.back() == '.') name.pop_back();
    resolved.push_back(name);
}

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The entry of `dir` for `name`: exact, else equal without case (lowest in
// byte order), else the name as written.
std::string find_entry(Host& host, const std::string& dir, const std::string& name) {
    HostStat st;
    if (host.stat(join(dir, name), &st) == 0) return name;
    std::vector<std::string> names;
    if (host.list_dir(dir, &names) != 0) return name;
    std::string best;
    bool found = false;
    for (const std::string& candidate : names) {
        if (equal_without_case(candidate, name) && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    }
    return found ? best : name;
}

// The components of the working directory below `root`, when it lies inside.
bool components_below(const std::string& root, const std::string& cwd, std::vector<std::string>* parts) {
    if (cwd == root) {
        parts->clear();
        return true;
    }
    std::string prefix = root == "/" ? "/" : root + "/";
    if (cwd.compare(0, prefix.size(), prefix) != 0) return false;
    *parts = split_components(cwd.substr(prefix.size()));
    return true;
}

// The mapped drive whose root holds the working directory (longest root).
char drive_holding_cwd(Host& host, std::vector<std::string>* below) {
    std::string cwd;
    if (!host.getcwd || !host.getcwd(&cwd)) return 0;
    cwd = absolute_dir(host, cwd);
    char best = 0;
    std::size_t best_len = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string volume = current_volume(host.drives, letter);
        if (volume.empty()) continue;
        std::string root = absolute_dir(host, volume);
        std::vector<std::string> parts;
        if (components_below(root, cwd, &parts) && (best == 0 || root.size() > best_len)) {
            best = letter;
            best_len = root.size();
            if (below) *below = parts;
        }
    }
    return best;
}

}  // namespace

char current_drive(Host& host) {
    char letter = drive_holding_cwd(host, nullptr);
    return letter == 0 ? 'C' : letter;
}

int drive_current_dir(Host& host, char letter, std::string* host_dir, std::string* dos_dir) {
    std::string volume = current_volume(host.drives, letter);
    if (volume.empty()) return 2824;
    std::string root = absolute_dir(host, volume);
    HostStat st;
    if (host.stat(root, &st) != 0 || !st.is_dir) return 2823;
    std::vector<std::string> below;
    if (drive_holding_cwd(host, &below) != upper_ascii(letter)) below.clear();
    std::string host_path = root;
    std::string dos = "\\";
    for (std::size_t i = 0; i < below.size(); ++i) {
        host_path = join(host_path, below[i]);
        dos += (i ? "\\" : "") + below[i];
    }
    if (host_dir) *host_dir = host_path;
    if (dos_dir) *dos_dir = dos;
    return 0;
}

int resolve_dos_path(Host& host, std::string_view dos_path, std::string* host_path) {
    char letter;
    std::string_view rest = dos_path;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        letter = dos_path[0];
        rest = dos_path.substr(2);
    } else {
        letter = current_drive(host);
    }
    const Drive* drive = drive_of(host.drives, letter);
    if (drive == nullptr || !drive->mapped) return 2824;
    std::string root = absolute_dir(host, current_volume(host.drives, letter));
    HostStat st;
    if (host.stat(root, &st) != 0 || !st.is_dir) return 2823;

    std::vector<std::string> resolved;
    bool from_root = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (!from_root) {
        std::string cur_host;
        drive_current_dir(host, letter, &cur_host, nullptr);
        std::vector<std::string> below;
        components_below(root, cur_host, &below);
        resolved = below;
    }
    for (const std::string& part : split_components(rest)) push_component(resolved, part);

    // Each component is looked up in its parent as it exists on the disk, so
    // the case of existing names is the disk's and new names keep the
    // program's.
    std::string path = root;
    for (const std::string& name : resolved) path = join(path, find_entry(host, path, name));
    *host_path = path;
    return 0;
}

}  // namespace kor
