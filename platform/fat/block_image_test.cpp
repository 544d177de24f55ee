// Block devices as image files, on loop devices (root only; skipped where
// the host refuses them).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "platform/fat/image_store.h"
#include "platform/posix/posix_internal.h"
#include "tests/support/fake_host.h"
#include "tests/support/loop_device.h"

namespace kor {
namespace {

// A diskette-sized device: its capacity is its size, its token is never
// settled (the medium may change behind the same node), and a device that
// someone else holds exclusively (as the host does a mounted one) cannot
// be opened.
TEST(BlockImages, ADeviceHeldByTheHostIsRefusedAndItsTokenNeverSettles) {
    testing::TempDir dir;
    const std::string image = dir.write_file("d.img", std::string(1474560, '\0'));
    const testing::LoopDevice loop(image);
    if (loop.path.empty()) GTEST_SKIP() << loop.why_not;
    Host host;
    fill_posix_ops(&host);
    {
        std::unique_ptr<ImageStore> store;
        ASSERT_EQ(open_image_file(host, loop.path, &store), 0);
        EXPECT_TRUE(store->block_device());
        EXPECT_EQ(store->size(), 1474560u);
        EXPECT_TRUE(store->writable());
        ImageVersion v;
        ASSERT_EQ(store->version(&v), 0);
        EXPECT_FALSE(v.settled);
        // Held shared once checked, so that korcmd can open it in turn.
        std::unique_ptr<ImageStore> second;
        EXPECT_EQ(open_image_file(host, loop.path, &second), 0);
    }
    const int held = ::open(loop.path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::unique_ptr<ImageStore> store;
    EXPECT_NE(open_image_file(host, loop.path, &store), 0) << "a device held by another is not opened";
    ::close(held);
    EXPECT_EQ(open_image_file(host, loop.path, &store), 0) << "released, it opens again";

    std::unique_ptr<ImageStore> file;
    ASSERT_EQ(open_image_file(host, image, &file), 0);
    EXPECT_FALSE(file->block_device());
}

}  // namespace
}  // namespace kor
