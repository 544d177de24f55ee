#include "platform/dos/dos_locks.h"

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"

namespace kor {
namespace {

struct LockFixture : ::testing::Test {
    testing::TempDir dir;
    testing::FakeHost fake = testing::make_fake_host();
    DosMachine& machine = fake.machine;

    LockFixture() {
        dir.make_dir("c/APP.!ap");
        testing::map_drive(machine, 'C', {dir.path + "/c"});
    }
};

TEST_F(LockFixture, ASecondHolderIsTurnedAwayUntilTheFirstLetsGo) {
    // Each lock is its own open of the directory, as a second run's would
    // be, so one process shows the rule.
    DosLock first, second;
    ASSERT_EQ(lock_path(machine, "C:\\APP.!ap", &first), 0);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(lock_path(machine, "c:\\app.!AP", &second), lock_busy) << "another spelling is the same folder";
    EXPECT_FALSE(second.held());
    unlock_path(first);
    EXPECT_EQ(lock_path(machine, "C:\\APP.!ap", &second), 0);
    {
        DosLock moved = std::move(second);
        EXPECT_EQ(lock_path(machine, "C:\\APP.!ap", &first), lock_busy);
    }
    EXPECT_EQ(lock_path(machine, "C:\\APP.!ap", &first), 0) << "released when its holder goes";
}

TEST_F(LockFixture, NothingToLockOrSync) {
    // Each answer names its cause, and each is one the callers go on past.
    testing::map_image_drive(machine, 'D', {dir.write_file("d.img", "not a disk")});
    for (const auto& [path, rc] : {std::pair{"C:\\NONE.!ap", 2}, {"Q:\\APP.!ap", 2824}, {"D:\\APP.!ap", 2823}}) {
        DosLock lock;
        EXPECT_EQ(lock_path(machine, path, &lock), rc) << path;
        EXPECT_TRUE(lock_target_missing(rc));
        EXPECT_FALSE(lock.held());
    }
    EXPECT_FALSE(lock_target_missing(lock_busy));
    EXPECT_EQ(sync_directory_of(machine, "C:\\APP.!ap\\NEW._bm"), 0) << "the folder of a name, made or not";
    EXPECT_EQ(sync_directory_of(machine, "C:\\NONE\\X"), 2);
    EXPECT_EQ(sync_directory_of(machine, "Q:\\X"), 2);
}

}  // namespace
}  // namespace kor
