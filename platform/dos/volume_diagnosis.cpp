/*
 * Works out why a host path cannot serve as a volume and puts the reason in words. The path is
 * first sorted by its stat into folder, image or neither; an image then goes through probes for a
 * busy device, a foreign lock, a failed opening and a missing FAT layout, and the first that fails
 * names the trouble. Everything is asked of the host afresh, so the machine's mount table is
 * neither read nor changed.
 */
#include "platform/dos/volume_diagnosis.h"

#include <memory>

#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_names.h"
#include "platform/fat/image_store.h"

namespace kor {

namespace {

// A writer's lock held by another program, asked without waiting for it:
// the shared lock that a reading mount would wait for is tried and dropped.
bool held_by_another(DosMachine& machine, const std::string& path) {
    int fd = -1;
    bool writable = false;
    // A failed opening is not reported as a lock; diagnose_image goes on to open_image_file, which
    // sorts that failure.
    if (machine.host.open_image(path, &fd, &writable) != 0) return false;
    const bool busy = machine.host.try_lock_image(fd, false) == lock_busy;
    machine.host.close(fd);  // drops the probe's lock with it
    return busy;
}

// A device the host has mounted refuses the exclusive opening; only the
// host's own call can tell that from a permission refusal.
bool device_held(Host& host, const std::string& path) {
    int fd = -1;
    bool writable = false;
    const int rc = host.open_image(path, &fd, &writable);
    if (rc == 0) host.close(fd);
    return rc == lock_busy;
}

VolumeTrouble diagnose_image(DosMachine& machine, const std::string& path, bool device) {
    // Asked first, because held_by_another answers false when the opening is refused, and any
    // failure of open_image_file but 2 comes out as unreadable.
    if (device && device_held(machine.host, path)) return VolumeTrouble::device_busy;
    if (held_by_another(machine, path)) return VolumeTrouble::locked;
    std::unique_ptr<ImageStore> store;
    if (const int rc = open_image_file(machine.host, path, &store); rc != 0) {
        return rc == 2 ? VolumeTrouble::missing : VolumeTrouble::unreadable;
    }
    fat::FatLayout layout;
    return fat::find_fat_layout(*store, &layout) == 0 ? VolumeTrouble::none : VolumeTrouble::not_fat_image;
}

}  // namespace

VolumeTrouble diagnose_volume(DosMachine& machine, const std::string& path) {
    HostStat st;
    if (const int rc = machine.host.stat_path(path, &st); rc != 0) {
        return rc == 2 ? VolumeTrouble::missing : VolumeTrouble::unreadable;
    }
    if (st.kind == HostKind::file || st.is_block_device) return diagnose_image(machine, path, st.is_block_device);
    if (st.kind != HostKind::directory) return VolumeTrouble::not_folder_or_image;
    // A stat that succeeds does not show that the folder can be opened, so it is opened once and
    // closed again.
    int dir = -1;
    if (machine.host.open_root(path, &dir) != 0) return VolumeTrouble::unreadable;
    machine.host.close(dir);
    return VolumeTrouble::none;
}

std::string volume_trouble_text(VolumeTrouble trouble) {
    switch (trouble) {
        case VolumeTrouble::none: return "";
        case VolumeTrouble::missing: return "no such folder or image";
        case VolumeTrouble::not_folder_or_image: return "neither a folder nor a disk image file";
        case VolumeTrouble::not_fat_image: return "not a FAT12 or FAT16 disk image";
        case VolumeTrouble::locked: return "the image is locked by another program";
        case VolumeTrouble::device_busy: return "the device is in use by the host (mounted?)";
        case VolumeTrouble::unreadable: return "it cannot be read (no permission, or a failing medium)";
    }
    // Reached only by a value that no case names.
    return "";
}

bool volume_is_image(DosMachine& machine, const std::string& path) {
    // Goes by the kind alone, without the is_block_device test of diagnose_volume; a failed stat
    // answers false.
    HostStat st;
    return machine.host.stat_path(path, &st) == 0 && st.kind == HostKind::file;
}

bool image_is_writable(DosMachine& machine, const std::string& path) {
    std::unique_ptr<ImageStore> store;
    return open_image_file(machine.host, path, &store) == 0 && store->writable();
}

// Checks each component between separators; empty ones, "." and ".." pass without needing a short
// name. For "A\B" the parts start at 0 and 2, then start becomes 4, past the size of 3, and the
// loop ends.
bool fits_image_names(std::string_view inside) {
    std::size_t start = 0;
    while (start <= inside.size()) {
        std::size_t end = inside.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = inside.size();
        const std::string_view part = inside.substr(start, end - start);
        fat::ShortName name;
        if (!part.empty() && part != "." && part != ".." && !fat::to_short_name(part, &name)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace kor
