#include "tests/support/host_calls.h"

#include <type_traits>
#include <utility>

namespace kor::testing {

namespace {

template <typename R, typename... Args>
void wrap(std::function<R(Args...)>& member, const std::string& name, const HostCallHook& hook) {
    if (!member) return;
    auto real = member;
    member = [real, name, hook](Args... args) -> R {
        const int fail = hook(name);
        if constexpr (std::is_same_v<R, int>) {
            if (fail != 0) return fail;
        }
        return real(std::forward<Args>(args)...);
    };
}

}  // namespace

void hook_host_calls(Host& host, HostCallHook hook) {
    wrap(host.open_root, "open_root", hook);
    wrap(host.stat_path, "stat_path", hook);
    wrap(host.real_path, "real_path", hook);
    wrap(host.open_dir_at, "open_dir_at", hook);
    wrap(host.stat_at, "stat_at", hook);
    wrap(host.read_link_at, "read_link_at", hook);
    wrap(host.list_dir, "list_dir", hook);
    wrap(host.open_at, "open_at", hook);
    wrap(host.read, "read", hook);
    wrap(host.write, "write", hook);
    wrap(host.seek, "seek", hook);
    wrap(host.copy_range, "copy_range", hook);
    wrap(host.close, "close", hook);
    wrap(host.fstat, "fstat", hook);
    wrap(host.sync, "sync", hook);
    wrap(host.start_writeback, "start_writeback", hook);
    wrap(host.set_mtime, "set_mtime", hook);
    wrap(host.set_mtime_at, "set_mtime_at", hook);
    wrap(host.truncate, "truncate", hook);
    wrap(host.set_owner_and_mode, "set_owner_and_mode", hook);
    wrap(host.unlink_at, "unlink_at", hook);
    wrap(host.mkdir_at, "mkdir_at", hook);
    wrap(host.rmdir_at, "rmdir_at", hook);
    wrap(host.rename_at, "rename_at", hook);
    wrap(host.open_image, "open_image", hook);
    wrap(host.pread_at, "pread_at", hook);
    wrap(host.pwrite_at, "pwrite_at", hook);
    wrap(host.try_lock_image, "try_lock_image", hook);
    wrap(host.unlock_image, "unlock_image", hook);
    wrap(host.local_time, "local_time", hook);
    wrap(host.local_seconds, "local_seconds", hook);
    wrap(host.fs_space, "fs_space", hook);
    wrap(host.removable_media, "removable_media", hook);
    wrap(host.out, "out", hook);
}

int HostCallCounts::total() const {
    int n = 0;
    for (const auto& [name, count] : by_member) n += count;
    return n;
}

std::shared_ptr<HostCallCounts> count_host_calls(Host& host) {
    auto counts = std::make_shared<HostCallCounts>();
    hook_host_calls(host, [counts](const std::string& member) {
        ++counts->by_member[member];
        return 0;
    });
    return counts;
}

}  // namespace kor::testing
