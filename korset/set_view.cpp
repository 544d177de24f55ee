#include "korset/set_view.h"

#include <map>

#include "korset/text_format.h"
#include "platform/dos/dos_files.h"

namespace kor::korset {

namespace {

std::string volume_name(const SetView& view, const VolumeScan& scan) {
    return drive_spelled(view.app.drive) + " volume " + std::to_string(scan.place) + " (" + scan.where + ")";
}

// The bill on the volume in the drive, in either form; reads its listing.
void read_bill(DosMachine& machine, SetView& view) {
    std::string path = view.app.path(view.app.bill_name);
    if (!file_exists(machine, path)) path = view.app.path(saved_form_of(view.app.bill_name));
    if (!file_exists(machine, path)) return;
    view.bill_path = path;
    std::string error;
    view.bill_read = read_bill_listing(machine, path, &view.listing, &error);
    if (!view.bill_read) view.problems.push_back("damaged bill " + path + ": " + error);
}

// The faults of single volumes; returns the marker number -> scan of the
// volumes that belong to the set.
std::map<int, std::size_t> set_members(SetView& view) {
    std::map<int, std::size_t> members;
    const std::string folder = view.app.folder_name;
    for (std::size_t i = 0; i < view.scans.size(); ++i) {
        const VolumeScan& scan = view.scans[i];
        if (!scan.ready) {
            view.problems.push_back(volume_name(view, scan) + " is not ready: no such folder or image");
        } else if (scan.has_folder && !scan.has_marker) {
            view.problems.push_back(volume_name(view, scan) + ": " + folder + " has no volume marker");
        } else if (scan.has_folder && scan.marker < 1) {
            view.problems.push_back(volume_name(view, scan) + ": its volume marker reads '" + scan.marker_text +
                                    "', which is no volume number");
        } else if (scan.has_folder) {
            if (scan.listing_cut) {
                view.problems.push_back(volume_name(view, scan) + ": " + folder + " holds more than " +
                                        with_commas(max_scanned_entries) + " entries; only those are looked at");
            }
            auto [it, inserted] = members.emplace(scan.marker, i);
            if (!inserted) {
                view.problems.push_back(drive_spelled(view.app.drive) + " volumes " +
                                        std::to_string(view.scans[it->second].place) + " and " +
                                        std::to_string(scan.place) + " both carry volume marker " +
                                        std::to_string(scan.marker));
            }
        }
    }
    return members;
}

// The set's volumes must come in the drive in the order of their numbers,
// and a volume without the folder among them does not belong there.
void check_order(SetView& view, const std::map<int, std::size_t>& members) {
    std::vector<int> in_drive_order;
    std::size_t final_place = 0;
    for (const auto& [number, scan] : members) final_place = std::max(final_place, view.scans[scan].place);
    bool ordered = true;
    for (const VolumeScan& scan : view.scans) {
        if (!scan.ready || !scan.has_folder) {
            if (scan.ready && scan.place < final_place) {
                view.problems.push_back(volume_name(view, scan) + " does not hold " + view.app.folder_name);
            }
            continue;
        }
        auto it = members.find(scan.marker);
        if (it == members.end() || it->second + 1 != scan.place) continue;  // faulty or a duplicate
        if (!in_drive_order.empty() && in_drive_order.back() > scan.marker) ordered = false;
        in_drive_order.push_back(scan.marker);
    }
    if (!ordered) {
        std::string numbers;
        for (int n : in_drive_order) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
        view.problems.push_back("the volumes are out of order: " + drive_spelled(view.app.drive) + " holds volumes " +
                                numbers + " in that order");
    }
}

// The set in marker order, one gap for each run of missing numbers.
void arrange(SetView& view, const std::map<int, std::size_t>& members) {
    int expected = 1;
    for (const auto& [number, scan_index] : members) {
        if (number > expected) {
            view.problems.push_back(number == expected + 1
                                        ? "volume " + std::to_string(expected) + " of the set is missing"
                                        : "volumes " + std::to_string(expected) + " to " +
                                              std::to_string(number - 1) + " of the set are missing");
            view.volumes.push_back(SetVolume{expected, false, false, {}});
            view.volume_scan.push_back(no_scan);
        }
        const VolumeScan& scan = view.scans[scan_index];
        SetVolume volume{number, true, scan.has_last, {}};
        for (const ScannedFile& file : scan.files) {
            if (!file.is_dir) volume.add({file.name, file.size, -1});
        }
        view.volumes.push_back(std::move(volume));
        view.volume_scan.push_back(scan_index);
        expected = number + 1;
    }
}

void check_end_marker(SetView& view) {
    const int final_number = view.volumes.back().number;
    bool seen = false;
    for (const SetVolume& volume : view.volumes) {
        if (!volume.last) continue;
        seen = true;
        if (volume.number != final_number) {
            view.problems.push_back("volume " + std::to_string(volume.number) +
                                    " carries the end marker last but is not the final volume (" +
                                    std::to_string(final_number) + ")");
        }
    }
    if (!seen) view.problems.push_back("no volume carries the end marker last");
}

// With --size a folder volume, which has no capacity of its own, must hold
// no more than a blank diskette of that size: what a folder holds beyond it
// would never fit onto the diskette the set is meant for. (An image's own
// size is what bounds it.)
void check_folder_capacity(SetView& view, const VolumeRoom& blank) {
    for (const VolumeScan& scan : view.scans) {
        if (!scan.ready || !scan.has_folder || scan.cluster != 0) continue;
        VolumeUsage usage;
        for (const ScannedFile& file : scan.files) {
            if (!file.is_dir) usage.add_file(file.name, file.size, blank.cluster);
        }
        const std::uint64_t used = usage.bytes(blank.cluster);
        if (used <= blank.room) continue;
        view.problems.push_back(volume_name(view, scan) + ": " + view.app.folder_name + " takes " +
                                counted(used, "byte") + ", more than the " + with_commas(blank.room) +
                                " a blank diskette of --size holds");
    }
}

// The free space a volume of the set has left, when it can be known: from
// the blank room given, or from the volume itself when it is an image.
// Also its cluster.
std::optional<std::uint64_t> free_space(const SetView& view, std::size_t volume,
                                        const std::optional<VolumeRoom>& blank, std::uint32_t* cluster) {
    if (view.volume_scan[volume] == no_scan) return std::nullopt;
    const VolumeScan& scan = view.scans[view.volume_scan[volume]];
    if (blank) {
        *cluster = blank->cluster;
        VolumeUsage usage;
        for (const ScannedFile& file : scan.files) {
            if (!file.is_dir) usage.add_file(file.name, file.size, blank->cluster);
        }
        const std::uint64_t used = usage.bytes(blank->cluster);
        return used >= blank->room ? 0 : blank->room - used;
    }
    if (scan.cluster != 0) {
        *cluster = scan.cluster;
        return scan.free_bytes;
    }
    return std::nullopt;
}

// A file continues from a volume only when that volume is full; one with
// room for two more clusters (one may be the end marker's directory entry
// held back) had its part of the file cut short.
void check_cut_short(SetView& view, const Handling& handling, const std::optional<VolumeRoom>& blank) {
    for (std::size_t k = 0; k + 1 < handling.parts.size(); ++k) {
        const std::size_t volume = handling.parts[k].volume;
        std::uint32_t cluster = 512;
        const std::optional<std::uint64_t> free = free_space(view, volume, blank, &cluster);
        if (!free || *free < 2ull * cluster) continue;
        view.problems.push_back(handling.found + " continues on volume " +
                                std::to_string(view.volumes[handling.parts[k + 1].volume].number) + ", though volume " +
                                std::to_string(view.volumes[volume].number) + " has " + with_commas(*free) +
                                " bytes free: its part there (" + with_commas(handling.parts[k].size) +
                                " bytes) is cut short");
    }
}

// The last part make writes is the final part of the last file the restore
// copies, and the end marker goes on after it. Where that marker is missing
// and the volume still has room for two more clusters, make was stopped
// while it wrote that part. A folder volume's own free space counts here
// (make fills a folder up to what its file system had free), though not
// for a part that continues: that volume may have been filled to --size.
void check_final_part(SetView& view, const Handling* final_file, const std::optional<VolumeRoom>& blank) {
    if (final_file == nullptr || final_file->parts.empty()) return;
    const Part& part = final_file->parts.back();
    if (view.volumes[part.volume].last || view.volume_scan[part.volume] == no_scan) return;
    std::uint32_t cluster = folder_cluster;
    std::optional<std::uint64_t> free = free_space(view, part.volume, blank, &cluster);
    const VolumeScan& scan = view.scans[view.volume_scan[part.volume]];
    if (!free && scan.ready) free = scan.free_bytes;
    if (!free || *free < 2ull * cluster) return;
    view.problems.push_back(final_file->found + " ends on volume " + std::to_string(view.volumes[part.volume].number) +
                            " without the end marker, though the volume has " + with_commas(*free) +
                            " bytes free: its part there (" + with_commas(part.size) + " bytes) is cut short");
}

void read_files(SetView& view, const std::optional<VolumeRoom>& blank) {
    view.mentions = mentions_of(view.listing);
    std::vector<ReaderMention> mentions;
    for (const Mention& m : view.mentions) mentions.push_back({m.looked_for, m.stays});
    view.reading = read_set(view.volumes, view.app.bill_name, mentions);
    for (const std::string& problem : view.reading.problems) view.problems.push_back(problem);
    // A copy that a later copy of the same file replaces cannot be cut short
    // in any way that matters: only each file's final copy is looked at.
    std::map<std::string, const Handling*> final_copy{{name_key(view.reading.bill.found), &view.reading.bill}};
    for (const Handling& handling : view.reading.mentions) {
        if (handling.outcome == Outcome::copied || handling.outcome == Outcome::empty) {
            final_copy[name_key(handling.found)] = &handling;
        }
    }
    const auto check_if_final = [&](const Handling& handling) {
        auto it = final_copy.find(name_key(handling.found));
        if (it != final_copy.end() && it->second == &handling) check_cut_short(view, handling, blank);
    };
    check_if_final(view.reading.bill);
    const Handling* final_file = &view.reading.bill;
    for (const Handling& handling : view.reading.mentions) {
        check_if_final(handling);
        if (handling.outcome == Outcome::copied || handling.outcome == Outcome::empty) final_file = &handling;
    }
    check_final_part(view, final_file, blank);
}

}  // namespace

SetView examine_set(DosMachine& machine, const Application& app, const std::optional<VolumeRoom>& blank) {
    SetView view;
    view.app = app;
    bool bill_tried = false;
    view.scans = scan_volumes(machine, app, [&](const VolumeScan& scan) {
        if (bill_tried || !scan.has_folder || !scan.has_marker || scan.marker != 1) return;
        bill_tried = true;
        read_bill(machine, view);
    });
    const std::map<int, std::size_t> members = set_members(view);
    if (blank) check_folder_capacity(view, *blank);
    if (members.empty()) {
        view.problems.push_back("no volume of " + drive_spelled(app.drive) + " holds " + app.folder_name +
                                " with a volume marker");
        return view;
    }
    check_order(view, members);
    arrange(view, members);
    check_end_marker(view);
    if (members.count(1) == 0) return view;  // volume 1 is missing: said above
    if (view.bill_path.empty()) {
        view.problems.push_back("no bill " + app.bill_name + " (nor " + saved_form_of(app.bill_name) + ") on volume 1");
        return view;
    }
    if (view.bill_read) read_files(view, blank);
    return view;
}

}  // namespace kor::korset
