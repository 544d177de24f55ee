#include "korset/set_make.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/application_name.h"
#include "common/ascii.h"
#include "common/messages.h"
#include "korset/bill_listing.h"
#include "korset/geometry.h"
#include "korset/set_plan.h"
#include "korset/set_reader.h"
#include "korset/text_format.h"
#include "korset/volume_scan.h"
#include "common/program_end.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "platform/fat/fat_names.h"
#include "platform/core/interrupts.h"

namespace kor::korset {

namespace {

constexpr std::size_t copy_block = 64 * 1024;

void say(DosMachine& machine, const std::string& line) {
    machine.host.err(shown_error_lines(machine.host, "korset: " + line + "\n"));
}

// The application on its source drive, ready to be planned.
struct Source {
    std::vector<SourceFile> files;  // [0] the bill
    std::vector<std::string> paths; // their DOS paths
    std::vector<WriteStamp> stamps; // and stamps, as found (each part is given its file's)
    std::vector<PlanMention> mentions;
};

// The form of `inside` the source holds (as named, then its saved form);
// 0, or 2 when neither is there, 13 when it is a folder.
int find_on_source(DosMachine& machine, const Application& app, const std::string& inside, std::string* form,
                   HostStat* st) {
    for (const std::string& name : {inside, saved_form_of(inside)}) {
        if (file_stat(machine, app.path(name), st) == 0) {
            *form = name;
            return st->is_dir ? 13 : 0;
        }
    }
    return 2;
}

bool is_marker_name(const std::string& name) {
    const std::string key = name_key(name);
    return key == "VOLUME" || key == "LAST";
}

// The bill, in the form found, as the first of the source's files.
bool read_source_bill(DosMachine& machine, const Application& app, Source* source, BillListing* listing) {
    HostStat st;
    if (file_stat(machine, app.dir, &st) != 0 || !st.is_dir) {
        say(machine, app.spelled() + ": there is no application folder " + app.dir);
        return false;
    }
    std::string bill;
    if (find_on_source(machine, app, app.bill_name, &bill, &st) != 0) {
        say(machine, app.spelled() + ": there is no bill " + app.path(app.bill_name));
        return false;
    }
    std::string error;
    if (!read_bill_listing(machine, app.path(bill), listing, &error)) {
        say(machine, "damaged bill " + app.path(bill) + ": " + error);
        return false;
    }
    source->files.push_back({bill, st.size});
    source->paths.push_back(app.path(bill));
    source->stamps.push_back({st.mtime_sec, st.mtime_nsec});
    return true;
}

// Finds every listed file on the source, each file once however often it
// is named. False (each fault reported) when one cannot travel in a set.
bool read_source(DosMachine& machine, const Application& app, Source* source) {
    BillListing listing;
    if (!read_source_bill(machine, app, source, &listing)) return false;
    std::map<std::string, int> by_name{{name_key(source->files[0].name), 0}};
    bool complete = true;
    for (const Mention& m : mentions_of(listing)) {
        PlanMention planned{m.looked_for, m.stays, -1};
        std::string form;
        HostStat st;
        if (!m.stays) {
            say(machine, "warning: " + m.looked_for + " leads out of the application: appxfer never copies it");
        } else if (int rc = find_on_source(machine, app, m.looked_for, &form, &st); rc != 0) {
            say(machine, app.path(m.looked_for) + (rc == 13 ? " is a folder" : " is listed but not there") +
                          ": a set without it cannot be restored");
            complete = false;
        } else if (is_marker_name(form)) {
            say(machine, app.path(form) + " is listed, but a set keeps its own file of that name");
            complete = false;
        } else {
            auto [it, added] = by_name.emplace(name_key(form), static_cast<int>(source->files.size()));
            if (added) {
                source->files.push_back({form, st.size});
                source->paths.push_back(app.path(form));
                source->stamps.push_back({st.mtime_sec, st.mtime_nsec});
                if (st.size == 0) say(machine, "warning: " + form + " is empty: appxfer reports it missing and does not restore it");
            }
            planned.file = it->second;
        }
        source->mentions.push_back(planned);
    }
    return complete;
}

// What make learns of one target volume before it writes anything.
struct TargetVolume {
    std::string where;
    std::vector<std::string> remove;  // root entries to remove: this application's folder, others with --force
    VolumeRoom room;
    bool image = false;               // counted in its own clusters, holding 8.3 names only
};

std::string volume_name(char drive, std::size_t place, const std::string& where) {
    return drive_spelled(drive) + " volume " + std::to_string(place) + " (" + where + ")";
}

// Space the entries to be removed take, counted in clusters of `cluster`.
std::uint64_t reclaimed(DosMachine& machine, char drive, const std::vector<std::string>& names, std::uint32_t cluster) {
    std::uint64_t bytes = 0;
    for (const std::string& name : names) {
        const std::string path = drive_spelled(drive) + "\\" + name;
        HostStat st;
        if (file_stat(machine, path, &st) != 0) continue;
        if (!st.is_dir) {
            bytes += clusters_for(st.size, cluster) * cluster;
            continue;
        }
        std::vector<ScannedFile> files;
        list_tree(machine, path, &files);
        VolumeUsage usage;
        for (const ScannedFile& file : files) {
            if (!file.is_dir) usage.add_file(file.name, file.size, cluster);
        }
        bytes += usage.bytes(cluster);
    }
    return bytes;
}

// `own_cluster`: the volume's (drive_cluster), 0 for a folder.
VolumeRoom room_of(DosMachine& machine, char drive, std::uint32_t free_bytes, std::uint32_t own_cluster,
                   const std::vector<std::string>& remove, const MakeOptions& options) {
    VolumeRoom room{0, own_cluster != 0 ? own_cluster : folder_cluster};
    std::optional<VolumeRoom> blank;
    if (options.size) {
        blank = blank_diskette_room(*options.size);
        // An image keeps its own clusters; a folder is counted as the blank diskette.
        room.cluster = std::max(blank->cluster, own_cluster != 0 ? own_cluster : blank->cluster);
    }
    std::uint64_t real = free_bytes + reclaimed(machine, drive, remove, room.cluster);
    room.room = blank ? std::min(blank->room, real) : real;
    room.room -= room.room % room.cluster;
    return room;
}

// Looks at the volume in the drive; false (reported) when it cannot be used.
bool look_at_target(DosMachine& machine, const Application& target, std::size_t place, const MakeOptions& options,
                    TargetVolume* volume) {
    volume->where = current_volume(machine.drives, target.drive);
    const std::string name = volume_name(target.drive, place, volume->where);
    std::uint32_t free_bytes = 0, cluster = 0;
    if (drive_space(machine, target.drive, &free_bytes, nullptr) != 0 || drive_cluster(machine, target.drive, &cluster) != 0) {
        say(machine, name + " is not ready: make the folder, or a blank image with mkfs.fat");
        return false;
    }
    std::vector<std::string> entries;
    if (int rc = dir_list(machine, drive_spelled(target.drive) + "\\", &entries); rc != 0) {
        say(machine, name + ": " + error_text(rc));
        return false;
    }
    bool usable = true;
    for (const std::string& entry : entries) {
        HostStat st;
        if (file_stat(machine, drive_spelled(target.drive) + "\\" + entry, &st) != 0) continue;
        const bool ours = equal_no_case(entry, target.folder_name);
        const bool application = st.is_dir && app::is_application_folder_name(entry);
        if (ours && st.is_dir) {
            volume->remove.push_back(entry);
        } else if ((ours || application) && options.force) {
            volume->remove.push_back(entry);
        } else if (ours || application) {
            say(machine, name + " holds " + (ours ? "a file " + entry : "another application, " + entry) +
                          ": --force replaces it");
            usable = false;
        }
    }
    volume->image = cluster != 0;
    volume->room = room_of(machine, target.drive, free_bytes, cluster, volume->remove, options);
    return usable;
}

std::string plan_fault_text(const Plan& plan, const Application& source, char drive, std::size_t volumes,
                            const std::vector<TargetVolume>& targets, const Source& files) {
    switch (plan.fault) {
        case PlanFault::bill_too_big:
            return "the bill (" + with_commas(files.files[0].size) + " bytes) does not fit on volume 1, which holds " +
                   with_commas(targets[0].room.room) + " bytes with the folder and the marker";
        case PlanFault::volume_too_small:
            return "the volumes of " + drive_spelled(drive) +
                   " are too small to hold the application folder, its marker and one cluster of a file";
        case PlanFault::too_few_volumes:
            return source.spelled() + " needs " + (plan.needed >= 9999 ? "more than 9,998" : with_commas(plan.needed)) +
                   " volumes; " + drive_spelled(drive) + " has " + std::to_string(volumes) +
                   " (list more in KOR_DRIVES): nothing written";
        case PlanFault::cannot_lay_out:
            return "no set can hold " + plan.detail + " where the restore will look for it";
        case PlanFault::none: break;
    }
    return "";
}

// Removes a folder and everything in it.
int remove_tree(DosMachine& machine, const std::string& path) {
    HostStat st;
    if (int rc = file_stat(machine, path, &st)) return rc == 2 ? 0 : rc;
    if (!st.is_dir) return file_delete(machine, path);
    std::vector<std::string> names;
    if (int rc = dir_list(machine, path, &names)) return rc;
    for (const std::string& name : names) {
        if (int rc = remove_tree(machine, path + "\\" + name)) return rc;
    }
    return dir_remove(machine, path);
}

// Makes the folders on the way to `inside` in the application folder.
int make_folders(DosMachine& machine, const Application& target, const std::string& inside) {
    for (std::size_t sep = inside.find_first_of("\\/"); sep != std::string::npos;
         sep = inside.find_first_of("\\/", sep + 1)) {
        const std::string folder = target.path(inside.substr(0, sep));
        HostStat st;
        if (file_stat(machine, folder, &st) == 0 && st.is_dir) continue;
        if (int rc = dir_make(machine, folder)) return rc;
    }
    return 0;
}

// copy_range's result when SIGINT, SIGTERM or SIGHUP asked the program to
// stop between two blocks: minus the signal's number.
bool is_stop(int rc) { return rc < 0; }

// The part's bytes, then `stamp` on the open file once they are all there
// (no second lookup of the part by its path). `buffer`: the volume's,
// reused part after part (a fresh one per part would be cleared for
// nothing each time).
int copy_range(DosMachine& machine, const std::string& from, const std::string& to, std::uint64_t offset,
               std::uint64_t length, const WriteStamp& stamp, std::vector<char>& buffer) {
    DosFile in, out;
    if (int rc = file_open(machine, from, FileMode::read, false, &in)) return rc;
    if (offset != 0) {
        if (int rc = file_seek(in, offset)) return rc;
    }
    if (int rc = file_open(machine, to, FileMode::write, false, &out)) return rc;
    file_stamp_writes(out, stamp);
    buffer.resize(copy_block);
    for (std::uint64_t done = 0; done < length;) {
        if (const int signal = take_interrupt(); signal != 0) return -signal;
        std::size_t got = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(copy_block, length - done));
        if (int rc = file_read(in, buffer.data(), want, &got)) return rc;
        if (got == 0) return 32;  // the source became shorter than when it was planned
        if (int rc = file_write(out, std::string_view(buffer.data(), got))) return rc;
        done += got;
    }
    if (int rc = set_file_stamp(out, stamp)) return rc;
    return file_close(out);
}

// Writes one part under its name and gives it the stamp its source had
// when make looked at it (as its size, planned from then); a part that
// could not be written whole, or whose writing a signal stopped, is
// removed.
int write_part(DosMachine& machine, const Application& target, const Source& source, const PlannedPart& part,
               std::vector<char>& buffer) {
    const std::string& name = source.files[part.file].name;
    const std::string to = target.path(name);
    int rc = make_folders(machine, target, name);
    if (rc == 0) {
        rc = copy_range(machine, source.paths[part.file], to, part.offset, part.length, source.stamps[part.file], buffer);
    }
    if (rc != 0) file_delete(machine, to);  // deliberately ignored: the failure is what gets reported
    return rc;
}

int write_text(DosMachine& machine, const std::string& path, const std::string& text) {
    DosFile file;
    if (int rc = file_open(machine, path, FileMode::write, true, &file)) return rc;
    if (int rc = file_write(file, text)) return rc;
    return file_close(file);
}

// "volume 2 of 3: 1,457,664 bytes, 14 files": volume `number` (1-based) of the plan.
std::string volume_line(const Plan& plan, std::size_t number) {
    const PlannedVolume& planned = plan.volumes[number - 1];
    return "volume " + std::to_string(number) + " of " + std::to_string(plan.volumes.size()) + ": " +
           counted(planned.used, "byte") + ", " + counted(planned.parts.size(), "file");
}

// What a failure at volume `number` (1-based) leaves of the set.
std::string set_left_text(std::size_t number) {
    return number == 1   ? std::string("the set is not made: no volume of it is complete")
           : number == 2 ? std::string("the set is incomplete: only volume 1 is written")
                         : "the set is incomplete: volumes 1 to " + std::to_string(number - 1) + " are written";
}

// A volume written whose forcing to the medium was only started (an image
// of a drive's list, while the next image is written): it counts as written,
// and gets its progress line, once the forcing has ended.
struct PendingVolume {
    std::size_t number = 0;  // 0: none
    std::string name;
    std::function<int()> finish;
};

// Ends the forcing of the pending volume and shows its progress line;
// false (reported) when the forcing fails.
bool finish_pending(DosMachine& machine, const Plan& plan, PendingVolume& pending) {
    if (pending.number == 0) return true;
    PendingVolume volume = std::move(pending);
    pending = PendingVolume{};
    if (const int rc = volume.finish()) {
        say(machine, volume.name + ": forcing it to the medium: " + error_text(rc));
        say(machine, set_left_text(volume.number));
        return false;
    }
    machine.host.out(volume_line(plan, volume.number) + "\n");
    return true;
}

// Writes volume `number` (1-based) of the plan onto the volume in the drive,
// after the volume before it (`pending`) has reached its medium. With
// `overlap` an image's forcing to the medium is only started, and the
// volume left in `pending` for the next one.
bool write_volume(DosMachine& machine, const Application& target, const Source& source, const Plan& plan,
                  std::size_t number, const TargetVolume& volume, bool overlap, PendingVolume& pending) {
    const PlannedVolume& planned = plan.volumes[number - 1];
    const std::string name = volume_name(target.drive, number, volume.where);
    const auto fail = [&](const std::string& what, int rc) {
        say(machine, name + ": " + what + ": " + (is_stop(rc) ? std::string("stopped by a signal") : error_text(rc)));
        // What is left is told once the volume before this one is on its medium.
        if (finish_pending(machine, plan, pending)) say(machine, set_left_text(number));
        // The program ends by the signal, as a shell expects of a stopped command.
        if (is_stop(rc)) throw ProgramEnd{1, -rc};
        return false;
    };
    if (const int signal = take_interrupt(); signal != 0) return fail("not written", -signal);
    // The whole volume is one operation: an image is locked and checked
    // once for it, not once per file (another program still waits for the
    // volume's end, and what was read is checked again after it).
    FileOperation operation(machine);
    for (const std::string& entry : volume.remove) {
        if (int rc = remove_tree(machine, drive_spelled(target.drive) + "\\" + entry)) return fail("removing " + entry, rc);
    }
    std::uint32_t free_bytes = 0;
    drive_space(machine, target.drive, &free_bytes, nullptr);
    if (free_bytes < planned.used) {
        say(machine, name + " has " + with_commas(free_bytes) + " bytes free; its part of the set needs " +
                      with_commas(planned.used));
        return fail("not written", 28);
    }
    if (int rc = dir_make(machine, target.dir)) return fail("making " + target.dir, rc);
    if (int rc = write_text(machine, target.path("volume"), marker_text(number))) return fail("writing the marker", rc);
    std::vector<char> buffer;
    for (const PlannedPart& part : planned.parts) {
        if (int rc = write_part(machine, target, source, part, buffer)) {
            return fail("writing " + target.path(source.files[part.file].name), rc);
        }
    }
    if (planned.last) {
        if (int rc = write_text(machine, target.path("last"), "")) return fail("writing the end marker", rc);
    }
    if (!finish_pending(machine, plan, pending)) return false;
    // The volume counts as written only once it is on the medium (an
    // image: the whole image file forced once, not file by file).
    std::function<int()> finish;
    const int rc = overlap ? start_medium_sync_of(machine, target.dir, &finish) : sync_medium_of(machine, target.dir);
    if (rc != 0) return fail("forcing it to the medium", rc);
    if (finish) {
        pending = PendingVolume{number, name, std::move(finish)};
        return true;
    }
    machine.host.out(volume_line(plan, number) + "\n");
    return true;
}

// The names volume `number` of the plan gets inside the application folder,
// each folder on the way and each file once.
std::vector<std::string> names_on(const Plan& plan, std::size_t number, const Source& source) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const PlannedPart& part : plan.volumes[number - 1].parts) {
        const std::string& inside = source.files[part.file].name;
        std::size_t start = 0;
        for (std::size_t sep = inside.find_first_of("\\/");; sep = inside.find_first_of("\\/", start)) {
            const std::string component = inside.substr(start, sep == std::string::npos ? sep : sep - start);
            if (!component.empty() && component != "." && seen.insert(upper_ascii(component)).second) {
                names.push_back(component);
            }
            if (sep == std::string::npos) break;
            start = sep + 1;
        }
    }
    return names;
}

// 22 when the volume in the drive cannot hold `name`: on an image, by the
// 8.3 rule its driver keeps; on a folder, found by making an empty file of
// that name in its root for a moment where no entry of that name is. 0
// otherwise, whatever else the attempt met (the writing reports what is
// real).
int try_name(DosMachine& machine, char drive, const std::string& name, bool image, bool dry_run) {
    if (image || dry_run) {
        // The image's driver refuses exactly the names its rule refuses, so a
        // trial file there would only write twice per name; a dry run writes
        // nothing, not even a trial, and takes the rule too.
        fat::ShortName short_name;
        return image && !fat::to_short_name(name, &short_name) ? 22 : 0;
    }
    const std::string path = drive_spelled(drive) + "\\" + name;
    HostStat st;
    if (file_stat(machine, path, &st) == 0) return 0;  // there already: a name the volume holds
    DosFile probe;
    const int rc = file_open(machine, path, FileMode::write_new, false, &probe);
    if (rc != 0) return rc == 22 ? 22 : 0;
    file_close(probe);
    file_delete(machine, path);  // deliberately ignored: an empty file left in the root harms no set
    return 0;
}

// Every name each volume of the plan gets, tried on that volume before
// anything is written; false (reported) when one cannot be held. Leaves the
// first volume in the drive.
bool names_fit(DosMachine& machine, const Application& target, const Source& source, const Plan& plan,
               const std::vector<TargetVolume>& targets, bool dry_run) {
    bool fit = true;
    for (std::size_t place = 1; place <= targets.size(); ++place) {
        if (place <= plan.volumes.size()) {
            for (const std::string& name : names_on(plan, place, source)) {
                if (try_name(machine, target.drive, name, targets[place - 1].image, dry_run) == 0) continue;
                say(machine, volume_name(target.drive, place, targets[place - 1].where) + " cannot hold the name " +
                              name + " (an image keeps 8.3 names only)");
                fit = false;
            }
        }
        media_change(machine, target.drive);
    }
    if (!fit) say(machine, "nothing written");
    return fit;
}

// A volume the set does not need keeps everything but a stale copy of this application.
bool clear_unused(DosMachine& machine, const Application& target, std::size_t place, const std::string& where) {
    HostStat st;
    if (file_stat(machine, target.dir, &st) != 0 || !st.is_dir) return true;
    int rc = 0;
    {
        FileOperation operation(machine);  // one lock and one check of an image for the whole removal
        rc = remove_tree(machine, target.dir);
    }
    if (rc == 0) rc = sync_medium_of(machine, drive_spelled(target.drive) + "\\");
    if (rc != 0) {
        say(machine, volume_name(target.drive, place, where) + ": removing the old " + target.folder_name + ": " +
                      error_text(rc));
        return false;
    }
    return true;
}

// Without --size a folder volume has no capacity of its own: say so once,
// as the set then fills each folder as far as its file system allows.
void note_unlimited_folders(DosMachine& machine, char drive, const std::vector<TargetVolume>& targets,
                            const MakeOptions& options) {
    if (options.size) return;
    std::size_t folders = 0;
    for (const TargetVolume& volume : targets) folders += volume.image ? 0 : 1;
    if (folders == 0) return;
    say(machine, "note: without --size the " + std::string(folders == 1 ? "folder volume" : "folder volumes") + " of " +
                  drive_spelled(drive) + " " + (folders == 1 ? "is" : "are") +
                  " taken as unlimited (each holds what its file system has free); give --size 1440k "
                  "for 1.44 MB diskettes");
}

// One line per part: "  CASTLE._IM: 1,400,000 of 2,000,000 bytes, from byte 0".
std::string part_line(const Source& source, const PlannedPart& part) {
    const SourceFile& file = source.files[part.file];
    if (part.offset == 0 && part.length == file.size) return "  " + file.name + ": " + counted(file.size, "byte");
    return "  " + file.name + ": " + with_commas(part.length) + " of " + counted(file.size, "byte") + ", from byte " +
           with_commas(part.offset);
}

// --dry-run: the plan, volume by volume, on standard output.
void show_plan(DosMachine& machine, const Source& source, const Plan& plan, const std::vector<TargetVolume>& targets) {
    for (std::size_t place = 1; place <= targets.size(); ++place) {
        const std::string where = " (" + targets[place - 1].where + ")";
        if (place > plan.volumes.size()) {
            machine.host.out("volume " + std::to_string(place) + where + ": not needed\n");
            continue;
        }
        std::string line = volume_line(plan, place);
        line.insert(line.find(':'), where);
        machine.host.out(line + (plan.volumes[place - 1].last ? ", end marker\n" : "\n"));
        for (const PlannedPart& part : plan.volumes[place - 1].parts) machine.host.out(part_line(source, part) + "\n");
    }
}

// "3 volumes of A:, 15 files, 4,012,345 bytes": what the set holds.
std::string set_summary(const Source& source, const Plan& plan, char drive) {
    std::uint64_t bytes = 0;
    for (const SourceFile& file : source.files) bytes += file.size;
    return counted(plan.volumes.size(), "volume") + " of " + drive_spelled(drive) + ", " +
           counted(source.files.size(), "file") + ", " + counted(bytes, "byte");
}

// Looks at every volume of the drive; false (each fault reported) when one cannot be used.
bool look_at_targets(DosMachine& machine, const Application& target, const MakeOptions& options,
                     std::vector<TargetVolume>* targets) {
    bool usable = true;
    for (std::size_t place = 1; place <= targets->size(); ++place) {
        {
            FileOperation operation(machine);  // one lock and one check of an image for all the looking
            usable = look_at_target(machine, target, place, options, &(*targets)[place - 1]) && usable;
        }
        media_change(machine, target.drive);
    }
    return usable;
}

}  // namespace

int make_set(DosMachine& machine, const Application& source, char target_drive, const MakeOptions& options) {
    Source files;
    if (!read_source(machine, source, &files)) return 1;

    Application target = source;
    target.drive = target_drive;
    target.dir = drive_spelled(target_drive) + "\\" + target.folder_name;
    const std::size_t count = volume_count(machine, target_drive);
    std::vector<TargetVolume> targets(count);
    if (!look_at_targets(machine, target, options, &targets)) return 1;
    note_unlimited_folders(machine, target_drive, targets, options);

    PlanInput input{files.files, files.mentions, {}};
    for (const TargetVolume& volume : targets) input.volumes.push_back(volume.room);
    const Plan plan = plan_set(input);
    if (plan.fault != PlanFault::none) {
        say(machine, plan_fault_text(plan, source, target_drive, count, targets, files));
        return 1;
    }
    if (!names_fit(machine, target, files, plan, targets, options.dry_run)) return 1;
    if (options.dry_run) {
        show_plan(machine, files, plan, targets);
        say(machine, "dry run: " + source.spelled() + " would take " + set_summary(files, plan, target_drive) +
                      "; nothing written");
        return 0;
    }
    // SIGINT, SIGTERM and SIGHUP stop the writing between two blocks, so
    // that the file being written can go rather than stay cut short.
    InterruptWatch watch;
    PendingVolume pending;
    for (std::size_t place = 1; place <= count; ++place) {
        bool done = false;
        if (place <= plan.volumes.size()) {
            // The next image of a drive's list is written while this one's
            // reaches the disk. Where the next volume is this one's path
            // again (a medium to be changed behind it) the drive waits for
            // the disk first; so does a device, which start_medium_sync_of
            // forces at once.
            const bool overlap = place < plan.volumes.size() && targets[place].where != targets[place - 1].where;
            done = write_volume(machine, target, files, plan, place, targets[place - 1], overlap, pending);
        } else {
            done = finish_pending(machine, plan, pending) && clear_unused(machine, target, place, targets[place - 1].where);
        }
        if (!done) return 1;
        media_change(machine, target_drive);
    }
    if (!finish_pending(machine, plan, pending)) return 1;
    say(machine, "made " + source.spelled() + " as a set: " + set_summary(files, plan, target_drive));
    return 0;
}

}  // namespace kor::korset
