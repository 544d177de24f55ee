// Wraps every file-system member of a Host (and standard output) so that a
// test can see each call before it reaches the real member: to count the
// calls one operation costs, or to fail the Nth call of a kind.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::testing {

// Called with the member's name before each call; a non-zero result is
// returned instead of calling the member (members that return numbers only).
using HostCallHook = std::function<int(const std::string& member)>;

void hook_host_calls(Host& host, HostCallHook hook);

// Counts per member, from the moment it is installed; shared with the
// host, which may still call its members after the test's own scope ends.
struct HostCallCounts {
    std::map<std::string, int> by_member;
    int total() const;
};
std::shared_ptr<HostCallCounts> count_host_calls(Host& host);

}  // namespace kor::testing
