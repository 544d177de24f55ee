// A small tmpfs mounted on a scratch directory for one test: a real medium
// that fills up or turns read-only. Mounting needs CAP_SYS_ADMIN; a test
// that cannot have it skips, saying why.
#pragma once

#include <string>

#include "tests/support/fake_host.h"

namespace kor::testing {

struct ScratchMedium {
    TempDir dir;
    bool mounted = false;
    std::string why_not;  // why it is not mounted, for GTEST_SKIP

    // `options` as for mount(8) -o, e.g. "size=64k".
    explicit ScratchMedium(const std::string& options);
    ~ScratchMedium();  // unmounts before the directory goes
    ScratchMedium(const ScratchMedium&) = delete;
    ScratchMedium& operator=(const ScratchMedium&) = delete;

    // Remounts read-only; false when that is refused.
    bool make_read_only();
    const std::string& path() const { return dir.path; }
};

}  // namespace kor::testing
