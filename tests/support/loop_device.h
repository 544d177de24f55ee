// Loop devices for tests of block-device volumes (root only). Every use of
// the host's free-device search goes through one lock shared by all test
// processes, so that a device detached for a moment (a diskette change)
// is not taken by a test running beside it.
#pragma once

#include <string>

namespace kor::testing {

struct LoopDevice {
    std::string path;     // "/dev/loopN"; empty when the host refused
    std::string why_not;  // the reason for a skip

    explicit LoopDevice(const std::string& image);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // The same device node over another image, as a diskette change in a
    // real drive. The detach is done at once only when nobody has the
    // device open; otherwise the node stays busy and this fails.
    bool repoint(const std::string& image) const;
};

}  // namespace kor::testing
