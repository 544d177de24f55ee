#include "platform/image_mount.h"

#include "platform/fat_volume.h"
#include "platform/image_store.h"

namespace kor {

int mount_image_volume(Host& host, const std::string& path, std::unique_ptr<Volume>* out) {
    // The image's path comes from the drive map, like a folder volume's;
    // everything inside the image is the driver's to check.
    std::unique_ptr<ImageStore> store;
    if (open_image_file(host, path, &store) != 0) return 2823;
    return mount_fat_volume(host, std::move(store), out) == 0 ? 0 : 2823;
}

}  // namespace kor
