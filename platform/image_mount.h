// Disk images as volumes: a regular file holding a FAT file system.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/volume.h"

namespace kor {

// 0 with *out set; 2823 when the file holds no FAT layout that can be read.
int mount_image_volume(Host& host, const std::string& path, std::unique_ptr<Volume>* out);

}  // namespace kor
