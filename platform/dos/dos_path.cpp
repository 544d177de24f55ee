#include "platform/dos/dos_path.h"
#include "platform/dos/dos_files.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/errors.h"
#include "platform/volume/folder_volume.h"
#include "platform/fat/image_mount.h"

namespace kor {

namespace {


// Lexical clean-up of a host directory: absolute against the working
// directory, no trailing slash. Symbolic links are deliberately left alone.
std::string absolute_dir(DosMachine& machine, const std::string& dir) {
    std::string path = dir;
    if (path.empty() || path[0] != '/') {
        std::string cwd;
        if (machine.host.getcwd && machine.host.getcwd(&cwd)) path = cwd + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> split_components(std::string_view text) {
    std::vector<std::string> parts;
    parts.reserve(static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_separator)) + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) continue;
        if (i > start) parts.emplace_back(text.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

// Applies "." and ".." (clamped at the root) and drops a name's trailing dots.
void push_component(std::vector<std::string>& resolved, std::string_view name) {
    if (name.find_first_not_of('.') == std::string_view::npos) {
        if (name.size() == 2 && !resolved.empty()) resolved.pop_back();
        return;  // ".", and ".." at the root, stay where they are
    }
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    resolved.emplace_back(name);
}

// push_component of every component of `text`, taken straight from it: a
// path is resolved several times for each file copied.
void push_components(std::vector<std::string>& resolved, std::string_view text) {
    resolved.reserve(resolved.size() + 4);  // enough for most paths of the programs
    // The programs write backslashes: where no slash is in the path, the
    // library's search finds each separator rather than a loop over bytes.
    const bool backslashes_only = text.find('/') == std::string_view::npos;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        if (backslashes_only) {
            end = std::min(text.find('\\', start), text.size());
        } else {
            while (end < text.size() && !is_separator(text[end])) ++end;
        }
        if (end > start) push_component(resolved, text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

// The volume in each drive, mounted when first used and dropped at every
// media change: whatever was learnt of it may belong to the old medium.
struct MountTable {
    struct Mounted {
        std::unique_ptr<Volume> volume;
        std::string path;  // the host path it was mounted from
    };
    std::array<Mounted, 26> drives;
    // Volumes put in a drive by the program itself (attach_volume); a media
    // change leaves them in, forgetting only what they kept.
    std::array<std::shared_ptr<Volume>, 26> attached;
    int operation_depth = 0;
    // Kept across media changes: a file open on an image before one shares
    // the image with the mount made after it.
    OpenImages images;
    // The volumes of the slots above in their order (mounted, then
    // attached), gathered again whenever a slot changes: every file
    // operation begins and ends each of them.
    std::vector<Volume*> in_use;
};

namespace {

MountTable& mounts_of(DosMachine& machine) {
    if (!machine.mounts) machine.mounts = std::make_shared<MountTable>();
    return *machine.mounts;
}

void gather_volumes(MountTable& table) {
    table.in_use.clear();
    for (MountTable::Mounted& m : table.drives) {
        if (m.volume) table.in_use.push_back(m.volume.get());
    }
    for (const std::shared_ptr<Volume>& v : table.attached) {
        if (v) table.in_use.push_back(v.get());
    }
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
char drive_holding_cwd(DosMachine& machine, std::vector<std::string>* below) {
    std::string cwd;
    if (!machine.host.getcwd || !machine.host.getcwd(&cwd)) return 0;
    cwd = absolute_dir(machine, cwd);
    char best = 0;
    std::size_t best_len = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string volume = current_volume(machine.drives, letter);
        if (volume.empty()) continue;
        std::string root = absolute_dir(machine, volume);
        std::vector<std::string> parts;
        if (components_below(root, cwd, &parts) && (best == 0 || root.size() > best_len)) {
            best = letter;
            best_len = root.size();
            if (below) *below = parts;
        }
    }
    return best;
}

// The host path of the volume now in a mapped drive, as the map spells it.
std::string_view drive_now_in(const Drive& drive) {
    if (drive.volumes.empty()) return {};
    return drive.volumes[drive.current % drive.volumes.size()];
}

// Whether `spelled` is already the clean form `clean` (absolute, no
// trailing slash): then absolute_dir would give it back unchanged, and the
// volume is found without building the path again (every file operation
// resolves its drive).
bool already_clean(std::string_view spelled, const std::string& clean) {
    if (spelled.empty() || spelled[0] != '/') return false;
    if (spelled.size() > 1 && spelled.back() == '/') return false;
    return spelled == clean;
}

}  // namespace

int mount_volume(DosMachine& machine, const std::string& path, std::unique_ptr<Volume>* out) {
    HostStat st;
    if (machine.host.stat_path(path, &st) != 0) return err_not_ready;
    if (st.kind == HostKind::directory) return mount_folder_volume(machine.host, machine.drives, path, out);
    if (st.kind == HostKind::file || st.is_block_device) {
        return mount_image_volume(machine.host, path, mounts_of(machine).images, out);
    }
    return err_not_ready;
}

Volume* drive_volume(DosMachine& machine, char letter, int* rc) {
    const Drive* drive = drive_of(machine.drives, letter);
    if (drive == nullptr || !drive->mapped) {
        *rc = err_not_valid;
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(drive - machine.drives.drives.data());
    if (const std::shared_ptr<Volume>& own = mounts_of(machine).attached[index]) {
        *rc = 0;
        return own.get();
    }
    MountTable::Mounted& m = mounts_of(machine).drives[index];
    if (m.volume && already_clean(drive_now_in(*drive), m.path)) {
        *rc = 0;
        return m.volume.get();
    }
    const std::string path = absolute_dir(machine, current_volume(machine.drives, letter));
    if (m.volume && m.path == path) {
        *rc = 0;
        return m.volume.get();
    }
    m.volume.reset();
    gather_volumes(mounts_of(machine));
    std::unique_ptr<Volume> volume;
    if ((*rc = mount_volume(machine, path, &volume)) != 0) return nullptr;
    m.volume = std::move(volume);
    m.path = path;
    gather_volumes(mounts_of(machine));
    if (mounts_of(machine).operation_depth > 0) m.volume->begin_operation();
    return m.volume.get();
}

void forget_directories(DosMachine& machine) {
    if (!machine.mounts) return;
    const int depth = machine.mounts->operation_depth;
    auto attached = machine.mounts->attached;
    OpenImages images = std::move(machine.mounts->images);
    *machine.mounts = MountTable{};
    machine.mounts->operation_depth = depth;
    machine.mounts->attached = attached;
    machine.mounts->images = std::move(images);
    gather_volumes(*machine.mounts);
    for (const std::shared_ptr<Volume>& v : attached) {
        if (v) v->forget();
    }
}

void attach_volume(DosMachine& machine, char letter, std::shared_ptr<Volume> volume) {
    Drive* drive = drive_of(machine.drives, letter);
    if (drive == nullptr) return;
    drive->mapped = true;
    drive->volumes = {":attached:"};
    drive->current = 0;
    mounts_of(machine).attached[static_cast<std::size_t>(drive - machine.drives.drives.data())] = std::move(volume);
    gather_volumes(mounts_of(machine));
}

namespace {

// Every volume in a drive: mounted from a path, or attached.
template <typename Each>
void each_volume(MountTable& table, Each each) {
    for (Volume* v : table.in_use) each(*v);
}

}  // namespace

void others_may_have_written(DosMachine& machine) {
    if (machine.mounts) each_volume(*machine.mounts, [](Volume& v) { v.others_may_have_written(); });
}

void begin_file_operation(DosMachine& machine) {
    MountTable& table = mounts_of(machine);
    if (table.operation_depth++ > 0) return;
    each_volume(table, [](Volume& v) { v.begin_operation(); });
}

void file_operation_waits(DosMachine& machine) {
    if (!machine.mounts || machine.mounts->operation_depth == 0) return;
    each_volume(*machine.mounts, [](Volume& v) {
        v.end_operation();
        v.begin_operation();
    });
}

void end_file_operation(DosMachine& machine) {
    MountTable& table = mounts_of(machine);
    if (table.operation_depth == 0 || --table.operation_depth > 0) return;
    each_volume(table, [](Volume& v) { v.end_operation(); });
}

char current_drive(DosMachine& machine) {
    char letter = drive_holding_cwd(machine, nullptr);
    return letter == 0 ? 'C' : letter;
}

int drive_current_dir(DosMachine& machine, char letter, std::string* host_dir, std::string* dos_dir) {
    std::string volume = current_volume(machine.drives, letter);
    if (volume.empty()) return err_not_valid;
    int rc = 0;
    if (drive_volume(machine, letter, &rc) == nullptr) return rc;
    std::string root = absolute_dir(machine, volume);
    std::vector<std::string> below;
    if (drive_holding_cwd(machine, &below) != upper_ascii(letter)) below.clear();
    std::string host_path = root;
    std::string dos = "\\";
    for (std::size_t i = 0; i < below.size(); ++i) {
        host_path += (host_path == "/" ? "" : "/") + below[i];
        dos += (i ? "\\" : "") + below[i];
    }
    if (host_dir) *host_dir = host_path;
    if (dos_dir) *dos_dir = dos;
    return 0;
}

int resolve_dos_path(DosMachine& machine, std::string_view dos_path, DosTarget* out) {
    char letter;
    std::string_view rest = dos_path;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        letter = dos_path[0];
        rest = dos_path.substr(2);
    } else {
        letter = current_drive(machine);
    }
    int rc = 0;
    Volume* volume = drive_volume(machine, letter, &rc);
    if (volume == nullptr) return rc;

    std::vector<std::string> resolved;
    const bool from_root = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (!from_root && drive_holding_cwd(machine, &resolved) != upper_ascii(letter)) resolved.clear();
    push_components(resolved, rest);
    out->volume = volume;
    out->path = std::move(resolved);
    out->letter = upper_ascii(letter);
    return 0;
}

int resolve_host_path(DosMachine& machine, std::string_view dos_path, std::string* host_path) {
    DosTarget target;
    if (int rc = resolve_dos_path(machine, dos_path, &target)) return rc;
    return folder_host_path(*target.volume, target.path, host_path);
}

}  // namespace kor
