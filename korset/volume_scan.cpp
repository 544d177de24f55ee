/*
 * Records what each volume of an application's drive holds: its space, marker, "last" file and
 * folder listing. scan_volumes goes round the drive, taking one scan and then one media change per
 * volume, and the scan itself always reads whatever volume is in the drive at that moment.
 * Failures do not stop the round; they show as flags left false or fields left at their defaults
 * in the VolumeScan.
 */
#include "korset/volume_scan.h"

#include "app/volume_marker.h"
#include "platform/dos/dos_files.h"

namespace kor::korset {

namespace {

// The marker's first line is read into a buffer of 8, as the restore reads it.
constexpr std::size_t marker_line_size = 8;
// Bounds the recursion. The application folder is depth 0, so folders are read down to depth 8;
// those found there are listed but not entered.
constexpr int max_folder_depth = 8;

// When the marker cannot be opened the scan keeps has_marker false, an empty text and number 0.
void read_marker(DosMachine& machine, const Application& app, VolumeScan* scan) {
    DosFile marker;
    if (file_open(machine, app.path("volume"), FileMode::read, true, &marker) != 0) return;
    scan->has_marker = true;
    std::string line;
    file_gets(marker, marker_line_size, &line);  // a read error leaves what was read
    if (!line.empty()) line.pop_back();           // the line end, or the last character
    scan->marker_text = line;
    scan->marker = app::volume_number_of(line);
}

// Adds each entry before the contents of its folder, with `inside` as the prefix of the relative
// name. Returns false only when the entry limit stopped it; a folder that cannot be listed counts
// as empty.
bool list_folder(DosMachine& machine, const std::string& dos_dir, const std::string& inside, int depth,
                 std::vector<ScannedFile>* files) {
    std::vector<std::string> names;
    if (dir_list(machine, dos_dir, &names) != 0) return true;
    for (const std::string& name : names) {
        // The vector is shared by all levels, so the limit holds for the whole tree. Being tested
        // before an entry is added, it lets exactly max_scanned_entries pass and reports a cut
        // only if another name follows.
        if (files->size() >= max_scanned_entries) return false;
        HostStat st;
        const std::string path = dos_dir + "\\" + name;
        if (file_stat(machine, path, &st) != 0) continue;  // gone, or nothing a program can use
        const std::string relative = inside.empty() ? name : inside + "\\" + name;
        files->push_back({relative, st.size, st.is_dir});
        if (st.is_dir && depth < max_folder_depth && !list_folder(machine, path, relative, depth + 1, files)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Clears the vector first, because list_folder only appends and counts what is already there
// towards the limit.
bool list_tree(DosMachine& machine, const std::string& dos_dir, std::vector<ScannedFile>* files) {
    files->clear();
    return list_folder(machine, dos_dir, "", 0, files);
}

std::size_t volume_count(const DosMachine& machine, char letter) {
    const Drive* drive = drive_of(machine.drives, letter);
    return drive == nullptr || !drive->mapped ? 0 : drive->volumes.size();
}

// `place` is only recorded, not used to choose a volume: the caller must have the right one in the
// drive. `where` is filled before the first early return, so a volume that is not ready can still
// be named.
VolumeScan scan_current_volume(DosMachine& machine, const Application& app, std::size_t place) {
    VolumeScan scan;
    scan.place = place;
    scan.where = current_volume(machine.drives, app.drive);
    // Both queries must succeed; the cluster size is not asked for when the space query fails.
    scan.ready = drive_space(machine, app.drive, &scan.free_bytes, &scan.total_bytes) == 0 &&
                 drive_cluster(machine, app.drive, &scan.cluster) == 0;
    if (!scan.ready) return scan;
    HostStat st;
    scan.has_folder = file_stat(machine, app.dir, &st) == 0 && st.is_dir;
    if (!scan.has_folder) return scan;
    read_marker(machine, app, &scan);
    scan.has_last = file_exists(machine, app.path("last"));
    scan.listing_cut = !list_tree(machine, app.dir, &scan.files);
    return scan;
}

std::vector<VolumeScan> scan_volumes(DosMachine& machine, const Application& app,
                                     const std::function<void(const VolumeScan&)>& while_in_drive) {
    std::vector<VolumeScan> scans;
    const std::size_t count = volume_count(machine, app.drive);
    for (std::size_t place = 1; place <= count; ++place) {
        scans.push_back(scan_current_volume(machine, app, place));
        // Runs before the media change, while the scanned volume is still in. The reference is
        // into `scans`, which may move when the next scan is added, so the callback must not keep
        // it.
        if (while_in_drive) while_in_drive(scans.back());
        // After the last volume the first is in the drive again.
        media_change(machine, app.drive);
    }
    return scans;
}

}  // namespace kor::korset
