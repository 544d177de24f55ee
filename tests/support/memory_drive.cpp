#include "tests/support/memory_drive.h"

#include <map>
#include <stdexcept>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_path.h"
#include "platform/fat/fat_volume.h"
#include "tests/support/fat_image_builder.h"

namespace kor::testing {

namespace {

// Building an image lays out the boot sector and both FATs; a drive made
// for every test case only copies the result.
std::shared_ptr<const std::vector<std::uint8_t>> blank_image(unsigned kilobytes) {
    static std::map<unsigned, std::shared_ptr<const std::vector<std::uint8_t>>> made;
    auto& blank = made[kilobytes];
    if (!blank) blank = std::make_shared<const std::vector<std::uint8_t>>(make_fat_image(diskette_geometry(kilobytes)));
    return blank;
}

// The parent directories of a DOS path ("C:\A\B\F" -> "C:\A", "C:\A\B").
std::vector<std::string> parents_of(std::string_view path) {
    std::vector<std::string> parents;
    const std::size_t root_end = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    for (std::size_t at = root_end + 1; at < path.size(); ++at) {
        if (path[at] == '\\' || path[at] == '/') parents.emplace_back(path.substr(0, at));
    }
    return parents;
}

std::shared_ptr<Volume> mount(const std::shared_ptr<MemoryImage>& image) {
    std::unique_ptr<Volume> volume;
    if (mount_fat_volume(make_memory_store(image, true), &volume) != 0) {
        throw std::runtime_error("a memory drive's image does not mount");
    }
    return volume;
}

}  // namespace

MemoryDrive make_memory_drive(unsigned kilobytes) {
    MemoryDrive drive;
    drive.start = blank_image(kilobytes);
    drive.image = make_memory_image(*drive.start);
    drive.volume = mount(drive.image);
    return drive;
}

void attach_memory_drive(DosMachine& machine, char letter, const MemoryDrive& drive) {
    if (drive_of(machine.drives, letter) == nullptr) throw std::invalid_argument("drive letter");
    attach_volume(machine, letter, drive.volume);
}

void reset_memory_drive(MemoryDrive& drive) {
    drive.image->bytes = *drive.start;  // same size: a copy into the bytes already held
    // Bytes changed behind the stores' backs: the count tells a volume still
    // holding the old state to read them again.
    ++drive.image->changes;
    drive.volume = mount(drive.image);
}

void keep_start_state(MemoryDrive& drive) {
    drive.start = std::make_shared<const std::vector<std::uint8_t>>(drive.image->bytes);
}

int write_dos_file(DosMachine& machine, std::string_view path, std::string_view bytes) {
    for (const std::string& dir : parents_of(path)) {
        if (!file_exists(machine, dir)) {
            if (int rc = dir_make(machine, dir)) return rc;
        }
    }
    DosFile file;
    if (int rc = file_open(machine, path, FileMode::write, false, &file)) return rc;
    const int rc = file_write(file, bytes);
    const int closed = file_close(file);
    return rc != 0 ? rc : closed;
}

int read_dos_file(DosMachine& machine, std::string_view path, std::string* bytes) {
    bytes->clear();
    DosFile file;
    if (int rc = file_open(machine, path, FileMode::read, false, &file)) return rc;
    char buf[16384];
    std::size_t got = 0;
    int rc = 0;
    do {
        if ((rc = file_read(file, buf, sizeof buf, &got)) != 0) break;
        bytes->append(buf, got);
    } while (got == sizeof buf);
    const int closed = file_close(file);
    return rc != 0 ? rc : closed;
}

std::string dos_file_bytes(DosMachine& machine, std::string_view path) {
    std::string bytes;
    if (int rc = read_dos_file(machine, path, &bytes)) {
        throw std::runtime_error("cannot read " + std::string(path) + ": error " + std::to_string(rc));
    }
    return bytes;
}

}  // namespace kor::testing
