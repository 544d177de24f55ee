#include "platform/dos_path.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/dos_files.h"

namespace kor {

namespace {

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

std::string upper_name(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = upper_ascii(c);
    return out;
}

std::string parent_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// One listing per directory: each name under its upper-case form, the lowest
// in byte order where several share one. Valid while the directory's
// modification time is the one recorded.
struct DirectoryCache {
    struct Listing {
        std::int64_t mtime_sec = 0;
        std::int64_t mtime_nsec = 0;
        std::unordered_map<std::string, std::string> by_upper;
    };
    std::unordered_map<std::string, Listing> dirs;
    // Directories already found on the way to a file: parent, NUL, the name
    // as asked for -> the entry's name on the disk. And volume roots found
    // ready. Both are forgotten at a media change and when this program
    // removes or renames a directory.
    std::unordered_map<std::string, std::string> found_dirs;
    std::unordered_map<std::string, bool> ready_roots;
};

namespace {

constexpr std::size_t max_cached_dirs = 1024;

DirectoryCache& cache_of(Host& host) {
    if (!host.directory_cache) host.directory_cache = std::make_shared<DirectoryCache>();
    return *host.directory_cache;
}

void add_name(DirectoryCache::Listing& listing, const std::string& name) {
    auto [it, inserted] = listing.by_upper.emplace(upper_name(name), name);
    if (!inserted && name < it->second) it->second = name;
}

// The listing of `dir`, read again when the directory changed since.
const DirectoryCache::Listing* listing_of(Host& host, const std::string& dir) {
    HostStat st;
    if (host.stat(dir, &st) != 0 || !st.is_dir) return nullptr;
    DirectoryCache& cache = cache_of(host);
    auto it = cache.dirs.find(dir);
    if (it != cache.dirs.end() && it->second.mtime_sec == st.mtime_sec && it->second.mtime_nsec == st.mtime_nsec) {
        return &it->second;
    }
    std::vector<std::string> names;
    if (host.list_dir(dir, &names) != 0) return nullptr;
    if (cache.dirs.size() >= max_cached_dirs) cache.dirs.clear();
    DirectoryCache::Listing& listing = cache.dirs[dir];
    listing = DirectoryCache::Listing{st.mtime_sec, st.mtime_nsec, {}};
    for (const std::string& name : names) add_name(listing, name);
    return &listing;
}

// The entry of `dir` for `name`: exact, else equal without case (lowest in
// byte order), else the name as written. The exact name costs one stat; a
// miss consults the directory's listing, which is read once and kept while
// the directory does not change, so that making N files in one directory
// does not read it N times.
std::string find_entry(Host& host, const std::string& dir, const std::string& name) {
    HostStat st;
    if (host.stat(join(dir, name), &st) == 0) return name;
    const DirectoryCache::Listing* listing = listing_of(host, dir);
    if (listing == nullptr) return name;
    auto it = listing->by_upper.find(upper_name(name));
    return it == listing->by_upper.end() ? name : it->second;
}

// find_entry for a component that must be a directory on the way to a file;
// a directory once found is not looked up again, so that the files of one
// application cost one lookup each, not one per component of their path.
std::string find_directory(Host& host, const std::string& dir, const std::string& name) {
    DirectoryCache& cache = cache_of(host);
    std::string key = dir;
    key.push_back('\0');
    key += name;
    auto it = cache.found_dirs.find(key);
    if (it != cache.found_dirs.end()) return it->second;
    std::string entry = find_entry(host, dir, name);
    HostStat st;
    if (host.stat(join(dir, entry), &st) == 0 && st.is_dir) {
        if (cache.found_dirs.size() >= max_cached_dirs) cache.found_dirs.clear();
        cache.found_dirs.emplace(key, entry);
    }
    return entry;
}

bool root_ready(Host& host, const std::string& root) {
    DirectoryCache& cache = cache_of(host);
    if (cache.ready_roots.count(root)) return true;
    HostStat st;
    if (host.stat(root, &st) != 0 || !st.is_dir) return false;
    cache.ready_roots.emplace(root, true);
    return true;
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

void note_created(Host& host, const std::string& host_path) {
    if (!host.directory_cache) return;
    std::string dir = parent_of(host_path);
    auto it = host.directory_cache->dirs.find(dir);
    if (it == host.directory_cache->dirs.end()) return;
    HostStat st;
    if (host.stat(dir, &st) != 0) {
        host.directory_cache->dirs.erase(it);
        return;
    }
    it->second.mtime_sec = st.mtime_sec;
    it->second.mtime_nsec = st.mtime_nsec;
    add_name(it->second, host_path.substr(host_path.rfind('/') + 1));
}

void note_removed(Host& host, const std::string& host_path, bool directory) {
    if (!host.directory_cache) return;
    host.directory_cache->dirs.erase(parent_of(host_path));
    if (directory) {
        host.directory_cache->found_dirs.clear();
        host.directory_cache->ready_roots.clear();
    }
}

void forget_directories(Host& host) {
    if (host.directory_cache) *host.directory_cache = DirectoryCache{};
}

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
    if (!root_ready(host, root)) return 2823;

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
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const bool last = i + 1 == resolved.size();
        path = join(path, last ? find_entry(host, path, resolved[i]) : find_directory(host, path, resolved[i]));
    }
    *host_path = path;
    return 0;
}

}  // namespace kor
