// What the host's device tree says about the block device of a file system.
#pragma once

#include <string>

namespace kor {

// 1 when the block device major:minor, or the disk it is a partition of, is
// marked removable under sysfs_root ("/sys" on a real host); 0 when it is
// marked fixed or the tree does not tell (no such device: a network, memory
// or overlay file system).
int block_device_removable(const std::string& sysfs_root, unsigned major, unsigned minor);

}  // namespace kor
