#include "platform/image_mount.h"

namespace kor {

int mount_image_volume(Host&, const std::string&, std::unique_ptr<Volume>*) { return 2823; }

}  // namespace kor
