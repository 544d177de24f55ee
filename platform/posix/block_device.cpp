#include "platform/posix/block_device.h"

#include <filesystem>
#include <fstream>

namespace kor {
namespace {

namespace fs = std::filesystem;

// -1 when the attribute is absent.
int read_flag(const fs::path& file) {
    std::ifstream in(file);
    char c = 0;
    if (!in.get(c)) return -1;
    return c == '1' ? 1 : 0;
}

}  // namespace

int block_device_removable(const std::string& sysfs_root, unsigned major, unsigned minor) {
    const fs::path link = fs::path(sysfs_root) / "dev" / "block" /
                          (std::to_string(major) + ":" + std::to_string(minor));
    std::error_code ec;
    const fs::path device = fs::canonical(link, ec);
    if (ec) return 0;
    const int own = read_flag(device / "removable");
    if (own >= 0) return own;
    // A partition carries no flag of its own; its disk is the directory above.
    if (!fs::exists(device / "partition", ec)) return 0;
    const int disk = read_flag(device.parent_path() / "removable");
    return disk > 0 ? 1 : 0;
}

}  // namespace kor
