#include "platform/fat/image_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "platform/fat/fat_volume.h"
#include "platform/core/interrupts.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"

namespace kor {
namespace {

struct ImageFile {
    testing::TempDir dir;
    std::string path = dir.write_file("disk.img", std::string(4096, 'z'));
    std::unique_ptr<ImageStore> open() {
        std::unique_ptr<ImageStore> store;
        EXPECT_EQ(open_image_file(path, &store), 0);
        return store;
    }
};

TEST(ImageFileStore, WhatCanBeOpened) {
    testing::TempDir dir;
    dir.make_dir("folder");
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::unique_ptr<ImageStore> store;
    EXPECT_EQ(open_image_file(dir.path + "/absent.img", &store), 2);
    EXPECT_EQ(open_image_file(dir.path + "/folder", &store), 22);
    EXPECT_EQ(open_image_file(fifo, &store), 22);  // and it did not wait for a writer
    EXPECT_FALSE(store);
}

TEST(ImageFileStore, EveryAccessInsideTheFile) {
    ImageFile f;
    auto store = f.open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->writable());
    EXPECT_EQ(store->size(), 4096u);
    char buf[16];
    EXPECT_EQ(store->read_at(4090, buf, 6), 0);
    EXPECT_EQ(store->read_at(4090, buf, 7), 32);
    EXPECT_EQ(store->read_at(~std::uint64_t{0} - 2, buf, 4), 32);
    ASSERT_EQ(store->lock(true), 0);
    EXPECT_EQ(store->write_at(4095, "x", 1), 0);
    EXPECT_EQ(store->write_at(4095, "xy", 2), 32);  // never grows the image
    EXPECT_EQ(store->write_at(1u << 20, "x", 1), 32);
    store->unlock();
    EXPECT_EQ(testing::read_host_file(f.path), std::string(4095, 'z') + "x");
}

TEST(ImageFileStore, WriteProtectedByItsPermissionBits) {
    ImageFile f;
    ASSERT_EQ(::chmod(f.path.c_str(), 0444), 0);
    auto store = f.open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->writable());
    ASSERT_EQ(store->lock(true), 0);
    EXPECT_EQ(store->write_at(0, "x", 1), 13);
    store->unlock();
    EXPECT_EQ(testing::read_host_file(f.path), std::string(4096, 'z'));
    char c;
    EXPECT_EQ(store->read_at(0, &c, 1), 0);
}

TEST(ImageFileStore, VersionMovesWithAnotherProgramsWrite) {
    ImageFile f;
    testing::set_host_mtime(f.path, 1000000000);
    auto store = f.open();
    ASSERT_TRUE(store);
    ImageVersion a, b;
    ASSERT_EQ(store->version(&a), 0);
    EXPECT_TRUE(a.settled);  // its stamp is long past
    ASSERT_EQ(store->version(&b), 0);
    EXPECT_TRUE(a.same_as(b));
    struct stat st;
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
    EXPECT_EQ(store->device(), static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(store->inode(), static_cast<std::uint64_t>(st.st_ino));
    {
        std::FILE* other = std::fopen(f.path.c_str(), "r+b");
        ASSERT_NE(other, nullptr);
        std::fputc('w', other);
        std::fclose(other);
    }
    ASSERT_EQ(store->version(&b), 0);
    EXPECT_FALSE(a.same_as(b));
    EXPECT_FALSE(b.settled);  // just written: a write within the step would not show
}

// Another program's write that lands within the tick of the host's clock
// in which ours did gets our stamp again; after the seal it must still show.
TEST(ImageFileStore, ASealedTokenMovesWithAWriteInTheTickOfOurs) {
    ImageFile f;
    auto store = f.open();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->lock(true), 0);
    ASSERT_EQ(store->write_at(0, "a", 1), 0);
    struct stat ours;
    ASSERT_EQ(::stat(f.path.c_str(), &ours), 0);
    ImageVersion sealed, again;
    ASSERT_EQ(store->seal(&sealed), 0);
    EXPECT_TRUE(sealed.settled);
    ASSERT_EQ(store->version(&again), 0);
    EXPECT_TRUE(again.same_as(sealed));  // nobody wrote since: it vouches
    store->unlock();
    {
        std::FILE* other = std::fopen(f.path.c_str(), "r+b");
        ASSERT_NE(other, nullptr);
        std::fputc('w', other);
        std::fclose(other);
    }
    const struct timespec same_tick[2] = {{0, UTIME_OMIT}, ours.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.path.c_str(), same_tick, 0), 0);
    ImageVersion after;
    ASSERT_EQ(store->version(&after), 0);
    EXPECT_FALSE(after.same_as(sealed));
    EXPECT_EQ(testing::read_host_file(f.path), "w" + std::string(4095, 'z'));
}

// The second our write stamped: recent, so that only the seal could settle it.
std::int64_t ours_second(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

// Put back by a step of whole seconds, the stamp could fall on the one the
// image had before our write; a backup comparing size and stamp would then
// miss the change. Such a stamp is left as our write made it.
TEST(ImageFileStore, AStampOfWholeSecondsIsNotPutBack) {
    ImageFile f;
    auto store = f.open();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->lock(true), 0);
    ASSERT_EQ(store->write_at(0, "a", 1), 0);
    const std::int64_t second = ours_second(f.path);
    const struct timespec whole[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(second), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.path.c_str(), whole, 0), 0);
    ImageVersion sealed;
    ASSERT_EQ(store->seal(&sealed), 0);
    store->unlock();
    EXPECT_FALSE(sealed.settled);
    struct stat now;
    ASSERT_EQ(::stat(f.path.c_str(), &now), 0);
    EXPECT_EQ(now.st_mtim.tv_sec, second);
    EXPECT_EQ(now.st_mtim.tv_nsec, 0);
}

TEST(ImageFileStore, LockSharedWithOtherOpenings) {
    ImageFile f;
    auto store = f.open();
    ASSERT_TRUE(store);
    const int other = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(store->lock(true), 0);
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
    store->unlock();
    ASSERT_EQ(store->lock(false), 0);
    EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);  // readers share
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    store->unlock();
    ::close(other);
}

// Another program's hold is waited for a bounded time, then the lock fails
// and says that it timed out (a mount: not ready, busy); a reader's hold
// still lets a reader in. (The hold is real, the clock a stand-in's, so
// that the wait costs no time.)
TEST(ImageFileStore, AnotherProgramsLockIsWaitedForABoundedTime) {
    ImageFile f;
    const std::vector<std::uint8_t> blank = testing::make_fat_image(testing::diskette_geometry(360));
    f.path = f.dir.write_file("fat.img", std::string(blank.begin(), blank.end()));
    const int other = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    Host quick;
    fill_posix_ops(&quick);
    std::int64_t clock = 0;
    quick.steady_ms = [&] { return clock; };
    quick.sleep_ms = [&](std::int64_t ms) { clock += ms; };
    std::unique_ptr<ImageStore> store;
    ASSERT_EQ(open_image_file(quick, f.path, &store), 0);
    EXPECT_EQ(store->lock(false), 0);
    EXPECT_FALSE(store->lock_timed_out());
    store->unlock();
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::unique_ptr<Volume> volume;
    bool busy = false;
    EXPECT_EQ(mount_fat_volume(std::move(store), &volume, &busy), 2823);
    EXPECT_TRUE(busy);
    EXPECT_EQ(clock, lock_wait_ms);
    ::close(other);
    store = f.open();
    EXPECT_EQ(store->lock(true), 0);
    EXPECT_FALSE(store->lock_timed_out());
    store->unlock();
    EXPECT_EQ(mount_fat_volume(f.open(), &volume, &busy), 0);
    EXPECT_FALSE(busy);
}

// The wait is measured and slept by the host's clock, so a stand-in clock
// makes it instant: a poll every lock_poll_ms until lock_wait_ms have gone,
// and a hold that ends meanwhile lets the lock in at the next poll.
TEST(ImageFileStore, TheLockWaitGoesByTheHostsClock) {
    ImageFile f;
    struct Case {
        int free_at_try;  // 0: never
        int rc;
        bool timed_out;
        std::size_t sleeps;
    };
    for (const Case c : {Case{0, 32, true, lock_wait_ms / lock_poll_ms}, Case{5, 0, false, 4}}) {
        Host host;
        fill_posix_ops(&host);
        std::int64_t clock = 5000;
        std::vector<std::int64_t> sleeps;
        int tries = -1;  // counting from the first lock()
        host.steady_ms = [&] { return clock; };
        host.sleep_ms = [&](std::int64_t ms) {
            sleeps.push_back(ms);
            clock += ms;
        };
        host.try_lock_image = [&](int, bool) {
            if (tries < 0) return 0;
            return ++tries == c.free_at_try ? 0 : lock_busy;
        };
        std::unique_ptr<ImageStore> store;
        ASSERT_EQ(open_image_file(host, f.path, &store), 0);
        tries = 0;
        EXPECT_EQ(store->lock(true), c.rc);
        EXPECT_EQ(store->lock_timed_out(), c.timed_out);
        EXPECT_EQ(sleeps, std::vector<std::int64_t>(c.sleeps, lock_poll_ms)) << c.free_at_try;
    }
}

// A signal noted while a copy watches (interrupts.h) ends the wait at once:
// the lock fails without counting as busy, and the signal stays for the
// copy to clean up and end by.
TEST(ImageFileStore, ASignalEndsTheWaitForALock) {
    ImageFile f;
    auto store = f.open();
    ASSERT_TRUE(store);
    const int other = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    {
        InterruptWatch watch;
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(store->lock(false), 32);
        EXPECT_FALSE(store->lock_timed_out());
        EXPECT_EQ(take_interrupt(), SIGTERM);
    }
    ::close(other);
}

TEST(ImageFileStore, ReopensAFileReplacedAtItsPath) {
    ImageFile f;
    auto store = f.open();
    ASSERT_TRUE(store);
    const std::uint64_t old_inode = store->inode();
    store->reopen();  // the same file: kept
    EXPECT_EQ(store->inode(), old_inode);
    const std::string fresh = f.dir.write_file("fresh.img", std::string(1024, 'n'));
    ASSERT_EQ(std::rename(fresh.c_str(), f.path.c_str()), 0);
    store->reopen();
    EXPECT_NE(store->inode(), old_inode);
    EXPECT_EQ(store->size(), 1024u);
    char c = 0;
    EXPECT_EQ(store->read_at(0, &c, 1), 0);
    EXPECT_EQ(c, 'n');
}

// Small reads in a row (the data of many small files) come from one host
// read under the lock, and stay what the image holds: our own writes show
// in them, and another program's write between two locks is read afresh.
TEST(ImageFileStore, SmallReadsInARowShareOneHostRead) {
    testing::TempDir dir;
    std::string pattern(256 * 1024, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 23);
    const std::string path = dir.write_file("disk.img", pattern);
    Host host;
    fill_posix_ops(&host);
    int reads = 0;
    const auto pread_at = host.pread_at;
    host.pread_at = [&](int fd, std::uint64_t at, void* buf, std::size_t n, std::size_t* got) {
        ++reads;
        return pread_at(fd, at, buf, n, got);
    };
    std::unique_ptr<ImageStore> store;
    ASSERT_EQ(open_image_file(host, path, &store), 0);
    const auto read_100 = [&](std::uint64_t at) {
        std::string got(100, '\0');
        EXPECT_EQ(store->read_at(at, got.data(), got.size()), 0) << at;
        return got;
    };

    ASSERT_EQ(store->lock(true), 0);
    for (std::uint64_t at = 0; at < 64 * 2048; at += 2048) ASSERT_EQ(read_100(at), pattern.substr(at, 100));
    EXPECT_LE(reads, 6);  // 64 reads: the first, then one per 32 KiB
    ASSERT_EQ(store->write_at(60 * 2048 + 50, "OURS", 4), 0);
    EXPECT_EQ(read_100(60 * 2048).substr(50, 4), "OURS");
    reads = 0;
    for (std::uint64_t at : {200000u, 100000u, 180000u, 5000u}) ASSERT_EQ(read_100(at), pattern.substr(at, 100));
    EXPECT_EQ(reads, 4);  // scattered: each on its own, nothing read ahead
    store->unlock();

    // Another program writes between two locks of ours.
    const int other = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::pwrite(other, "THEIRS", 6, 61 * 2048), 6);
    ::close(other);
    ASSERT_EQ(store->lock(false), 0);
    EXPECT_EQ(read_100(60 * 2048).substr(50, 4), "OURS");
    EXPECT_EQ(read_100(61 * 2048).substr(0, 6), "THEIRS");
    store->unlock();
    reads = 0;
    EXPECT_EQ(read_100(72 * 2048), pattern.substr(72 * 2048, 100));
    EXPECT_EQ(read_100(73 * 2048), pattern.substr(73 * 2048, 100));
    EXPECT_EQ(reads, 2);  // unlocked, nothing is kept: every read is the file's
}

TEST(MemoryImageStore, WritesOnlyUnderTheExclusiveLock) {
    auto image = make_memory_image(std::vector<std::uint8_t>(100, 0));
    auto store = make_memory_store(image, true);
    EXPECT_EQ(store->write_at(0, "x", 1), 32);
    ASSERT_EQ(store->lock(false), 0);
    EXPECT_EQ(store->write_at(0, "x", 1), 32);
    store->unlock();
    ASSERT_EQ(store->lock(true), 0);
    EXPECT_EQ(store->write_at(99, "x", 1), 0);
    EXPECT_EQ(store->write_at(99, "xy", 2), 32);
    store->unlock();
    EXPECT_EQ(image->changes, 1u);
    auto read_only = make_memory_store(image, false);
    ASSERT_EQ(read_only->lock(true), 0);
    EXPECT_EQ(read_only->write_at(0, "x", 1), 13);
    read_only->unlock();
    EXPECT_NE(make_memory_image({})->inode, image->inode);
}

}  // namespace
}  // namespace kor
