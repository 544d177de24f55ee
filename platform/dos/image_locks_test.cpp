// The programs' locks on image volumes and the sharing of one open image
// file, on image files in a scratch directory. Each fake host has its own
// mount table, so two of them in one test stand for two processes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "platform/dos/dos_path.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"

namespace kor {
namespace {

void map_image(DosMachine& machine, char letter, const std::string& image) {
    Drive* drive = drive_of(machine.drives, letter);
    ASSERT_NE(drive, nullptr);
    drive->mapped = true;
    drive->volumes = {image};
    drive->current = 0;
}

// How many descriptors of this process name the file at `path`; -1 when
// the process's descriptors cannot be listed.
int open_descriptors_of(const std::string& path) {
    struct stat want;
    if (::stat(path.c_str(), &want) != 0) return -1;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int count = 0;
    while (const dirent* e = ::readdir(fds)) {
        struct stat st;
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (e->d_name[0] != '.' && ::stat(link.c_str(), &st) == 0 && st.st_dev == want.st_dev &&
            st.st_ino == want.st_ino)
            ++count;
    }
    ::closedir(fds);
    return count;
}

struct ImageLocks : ::testing::Test {
    testing::TempDir dir;
    std::string image;
    testing::FakeHost one = testing::make_fake_host();
    testing::FakeHost two = testing::make_fake_host();

    void SetUp() override {
        const std::vector<std::uint8_t> bytes = testing::make_fat_image(testing::diskette_geometry(1440));
        image = dir.write_file("disk.img", std::string(bytes.begin(), bytes.end()));
        map_image(one.machine, 'A', image);
        map_image(one.machine, 'B', image);
        map_image(two.machine, 'C', image);
        ASSERT_EQ(dir_make(one.machine, "A:\\APP.!ap"), 0);
        ASSERT_EQ(dir_make(one.machine, "A:\\OTHER"), 0);
    }
};

TEST_F(ImageLocks, ADirectoryOfAnImageHasOneLockForEveryHolder) {
    struct stat before;
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    DosLock held, other;
    ASSERT_EQ(lock_path(one.machine, "A:\\APP.!ap", &held), 0);
    EXPECT_TRUE(held.held());
    EXPECT_EQ(lock_path(two.machine, "C:\\app.!AP", &other), lock_busy) << "another process, another spelling";
    EXPECT_EQ(lock_path(one.machine, "B:\\APP.!ap", &other), lock_busy) << "this process, through another drive";
    EXPECT_FALSE(other.held());
    EXPECT_EQ(lock_path(two.machine, "C:\\OTHER", &other), 0) << "another directory is another lock";
    DosLock root;
    EXPECT_EQ(lock_path(two.machine, "C:\\", &root), 0) << "the root has a lock of its own";
    EXPECT_EQ(lock_path(two.machine, "C:\\NONE", &root), 2);

    // The image's own lock of each operation is not the programs' lock: the
    // directory can still be written (as korcmd, which takes no lock, does).
    DosFile file;
    ASSERT_EQ(file_open(two.machine, "C:\\APP.!ap\\F.TXT", FileMode::write, false, &file), 0);
    EXPECT_EQ(file_write(file, "written while locked"), 0);
    EXPECT_EQ(file_close(file), 0);
    struct stat after;
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size) << "the locks lie beyond the image and change nothing of it";

    unlock_path(held);
    EXPECT_EQ(lock_path(two.machine, "C:\\APP.!ap", &other), 0) << "free once the holder lets go";
}

TEST_F(ImageLocks, AWriteProtectedImageHoldsNoLockAndAFailingLockIsAnError) {
    DosLock held;
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    forget_directories(one.machine);
    EXPECT_EQ(lock_path(one.machine, "A:\\APP.!ap", &held), 0);
    EXPECT_FALSE(held.held()) << "nothing can be written into it";
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    forget_directories(one.machine);

    two.host.lock_region = [](int, std::uint64_t) { return 32; };
    EXPECT_EQ(lock_path(two.machine, "C:\\APP.!ap", &held), 32);
    EXPECT_FALSE(held.held());
    EXPECT_LE(open_descriptors_of(image), 1) << "the lock's descriptor is closed again";
}

TEST_F(ImageLocks, OneImageFileIsOpenOncePerProcess) {
    if (open_descriptors_of(image) < 0) GTEST_SKIP() << "no /proc/self/fd to count descriptors in";
    HostStat st;
    ASSERT_EQ(file_stat(one.machine, "A:\\APP.!ap", &st), 0);
    ASSERT_EQ(file_stat(one.machine, "B:\\OTHER", &st), 0);
    EXPECT_EQ(open_descriptors_of(image), 1) << "two drives, one image";

    DosFile file;
    ASSERT_EQ(file_open(one.machine, "A:\\APP.!ap\\KEPT.TXT", FileMode::write, false, &file), 0);
    forget_directories(one.machine);  // a media change while the file is open
    ASSERT_EQ(file_stat(one.machine, "B:\\OTHER", &st), 0);
    EXPECT_EQ(open_descriptors_of(image), 1) << "the new mount shares the image the open file uses";
    EXPECT_EQ(file_write(file, "kept"), 0);
    EXPECT_EQ(file_close(file), 0);
    ASSERT_EQ(file_stat(one.machine, "B:\\APP.!ap\\KEPT.TXT", &st), 0);
    EXPECT_EQ(st.size, 4u);

    forget_directories(one.machine);
    EXPECT_EQ(open_descriptors_of(image), 0) << "closed once nothing uses it";
}

}  // namespace
}  // namespace kor
