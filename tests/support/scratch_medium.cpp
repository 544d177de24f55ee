/*
 * Mounts a tmpfs on a temporary directory when constructed, recording success or the reason for
 * failure, and detaches it when destroyed.
 */
#include "tests/support/scratch_medium.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace kor::testing {

ScratchMedium::ScratchMedium(const std::string& options) {
    if (::mount("tmpfs", dir.path.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        mounted = true;
    } else {
        why_not = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
                  "); a real full or read-only medium needs CAP_SYS_ADMIN";
    }
}

ScratchMedium::~ScratchMedium() {
    // Runs before dir's own destructor; MNT_DETACH lets the unmount succeed with files still open.
    if (mounted) ::umount2(dir.path.c_str(), MNT_DETACH);
}

bool ScratchMedium::make_read_only() {
    return mounted && ::mount(nullptr, dir.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace kor::testing
