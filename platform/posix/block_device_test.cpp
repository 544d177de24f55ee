/*
 * Builds a small device tree in a temporary directory and checks what block_device_removable reads
 * out of it. FakeSysfs makes the directories, flag files and number links. The test sets up its
 * devices first, then looks up each major:minor pair of a table, one of which was never set up.
 */
#include "platform/posix/block_device.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fake_host.h"

namespace kor {
namespace {

namespace fs = std::filesystem;

// A device tree laid out as the kernel lays it out: /dev/block/MAJ:MIN links
// into /devices, partitions are directories inside their disk's.
struct FakeSysfs {
    testing::TempDir dir;

    void device(const std::string& number, const std::string& where, const char* removable, bool partition) {
        const std::string device_dir = dir.make_dir("devices/" + where);
        // A null removable leaves the flag file out; read_flag then gives -1 and the lookup goes
        // on to the partition check.
        if (removable) dir.write_file("devices/" + where + "/removable", removable);
        if (partition) dir.write_file("devices/" + where + "/partition", "1\n");
        dir.make_dir("dev/block");
        // The target is relative to dev/block, where the link lies, so two steps up reach the root
        // of the tree.
        fs::create_symlink("../../devices/" + where, dir.path + "/dev/block/" + number);
        (void)device_dir;
    }
};

TEST(BlockDeviceRemovable, OwnFlagOrItsDisksOrFixed) {
    FakeSysfs sys;
    sys.device("8:0", "pci0/host0/block/sda", "0\n", false);
    sys.device("8:1", "pci0/host0/block/sda/sda1", nullptr, true);
    sys.device("8:16", "usb1/host6/block/sdb", "1\n", false);
    // Answered by its disk: sdb1 has a partition file but no flag, so the "1" in sdb counts.
    sys.device("8:17", "usb1/host6/block/sdb/sdb1", nullptr, true);
    sys.device("179:0", "mmc0/block/mmcblk0", "1", false);
    sys.device("7:0", "virtual/block/loop0", "0\n", false);
    sys.device("9:9", "virtual/block/odd", nullptr, false);  // says nothing

    struct Case {
        unsigned major, minor;
        int removable;
        const char* name;
    };
    const Case cases[] = {
        {8, 0, 0, "fixed disk"},
        {8, 1, 0, "partition of a fixed disk"},
        {8, 16, 1, "removable disk"},
        {8, 17, 1, "partition of a removable disk"},
        {179, 0, 1, "flag without newline"},
        {7, 0, 0, "loop device"},
        {9, 9, 0, "device without a flag"},
        {0, 45, 0, "no device (memory or network file system)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block_device_removable(sys.dir.path, c.major, c.minor), c.removable) << c.name;
    }
}

}  // namespace
}  // namespace kor
