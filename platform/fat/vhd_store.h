// A VHD hard-disk image (the format of Virtual PC and of the PC emulators
// that took it over) as the bytes of a disk: an ImageStore over another
// ImageStore that holds the VHD file itself.
//
// - Fixed: the disk's sectors, then a 512-byte footer. The disk is the
//   footer's current size; writes end before the footer, which stays as
//   it was.
// - Dynamic: a copy of the footer at offset 0, a dynamic header, a block
//   allocation table, then blocks (a sector bitmap, then the block's
//   sectors), then the footer. A block that was never written reads as
//   zeros; the first write of one that is not all zeros allocates it at
//   the end of the file, in an order that a crash at any moment leaves
//   readable: the block (bitmap and data) first, then its table entry,
//   then the footer at the new end, with the file synced between. A crash
//   before the footer leaves the end without one; the copy at offset 0
//   stands in for it, and the next allocation writes it again. Every
//   sector written has its bitmap bit set.
// - Differencing images (they need a parent image) are refused.
//
// Footer and header checksums are verified, and every table entry must
// name a whole block inside the file that overlaps neither the metadata nor
// another block: anything else is damage, not ready when opening and 32
// later (the file is read again whenever its token says it may have
// changed).
#pragma once

#include <memory>

#include "platform/fat/image_store.h"

namespace kor {

// True when the file in `file` carries a VHD footer signature at its end
// or (dynamic) at its start: a VHD, whole or damaged, and no raw image.
bool looks_like_vhd(ImageStore& file);

// 0 with *out the disk inside the VHD held by `file`, or 2823 when it is
// not a VHD that can be used (damaged, differencing, unreadable). The new
// store takes `file` over; lock, version, sync and identity are its.
int open_vhd_store(std::unique_ptr<ImageStore> file, std::unique_ptr<ImageStore>* out);

// The largest disk a VHD can describe (2040 GiB); a footer claiming more
// is damage.
constexpr std::uint64_t largest_vhd_disk = std::uint64_t{2040} << 30;

}  // namespace kor
