#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_internal.h"
#include "tests/support/fake_host.h"

namespace kor {
namespace {

struct OpenedFolder {
    testing::TempDir dir;
    int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~OpenedFolder() { ::close(fd); }
};

// The status call after an open fails (a failing medium): the open fails
// with that call's own error, never as a missing or refused file, and a
// file opened for writing keeps every byte, since it was not truncated
// before the check.
TEST(PosixOpen, AFailingStatusCallAfterTheOpenIsItsOwnError) {
    const struct {
        int flags;
        int status_errno;
        int expected;
    } cases[] = {
        {host_read, EIO, 32},
        {host_write, EIO, 32},
        {host_write, ENOMEM, 12},
        {host_append, EIO, 32},
        {host_read_write, EIO, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", errno " << c.status_errno);
        OpenedFolder folder;
        const std::string path = folder.dir.write_file("BILL._BM", "the bill's bytes");
        const int status_errno = c.status_errno;
        auto failing = [status_errno](int, struct stat*) {
            errno = status_errno;
            return -1;
        };
        int fd = -1;
        EXPECT_EQ(posix_open_at_with(folder.fd, "BILL._BM", c.flags, 0644, &fd, failing), c.expected);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(testing::read_host_file(path), "the bill's bytes");
    }
}

// A write open still empties a regular file (after its checks), and a file
// made by an exclusive open needs no check.
TEST(PosixOpen, AWriteOpenEmptiesAnExistingFile) {
    OpenedFolder folder;
    const std::string path = folder.dir.write_file("OLD.TXT", "old bytes");
    int fd = -1;
    ASSERT_EQ(posix_open_at_with(folder.fd, "OLD.TXT", host_write, 0644, &fd, ::fstat), 0);
    ::close(fd);
    EXPECT_EQ(testing::read_host_file(path), "");

    auto never = [](int, struct stat*) -> int {
        ADD_FAILURE() << "a file this open made needs no status call";
        return -1;
    };
    ASSERT_EQ(posix_open_at_with(folder.fd, "NEW.TXT", host_write | host_create_excl, 0644, &fd, never), 0);
    ::close(fd);
}

}  // namespace
}  // namespace kor
