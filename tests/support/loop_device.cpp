#include "tests/support/loop_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/program_runner.h"

namespace kor::testing {
namespace {

constexpr const char* losetup = "/usr/sbin/losetup";

// Held for the span of one losetup call, or of a detach and re-attach.
struct LoopLock {
    int fd = ::open("/tmp/kor-tests-loop.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    LoopLock() {
        if (fd >= 0) (void)::flock(fd, LOCK_EX);
    }
    ~LoopLock() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

LoopDevice::LoopDevice(const std::string& image) {
    if (::geteuid() != 0) {
        why_not = "loop devices need root";
        return;
    }
    const LoopLock lock;
    const RunResult r = run_program(losetup, {"-f", "--show", image}, {}, "/", "");
    if (r.status != 0 || !r.out.starts_with("/dev/")) {
        why_not = "the host refuses loop devices: " + r.err;
        return;
    }
    path = r.out.substr(0, r.out.find('\n'));
}

LoopDevice::~LoopDevice() {
    if (!path.empty()) (void)run_program(losetup, {"-d", path}, {}, "/", "");
}

bool LoopDevice::repoint(const std::string& image) const {
    const LoopLock lock;
    if (run_program(losetup, {"-d", path}, {}, "/", "").status != 0) return false;
    // A device manager may probe the node for a moment after the detach;
    // a device still held open by the program stays busy throughout.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (run_program(losetup, {path, image}, {}, "/", "").status == 0) return true;
        ::usleep(50000);
    }
    return false;
}

}  // namespace kor::testing
