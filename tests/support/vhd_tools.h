// Debian's qemu-img as the oracle of the VHD tests, and a check of a VHD
// file's structure written from the public format description (qemu-img
// check has no checks for this format).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::testing {

// "" when qemu-img is installed; else a line for GTEST_SKIP.
std::string missing_qemu_img();
// qemu-img convert of a raw image into a VHD ("fixed" or "dynamic") of
// exactly the raw size; false (with a test failure) when it fails.
bool raw_to_vhd(const std::string& raw, const std::string& vhd, const std::string& subformat);
// qemu-img convert of a VHD back into a raw image.
bool vhd_to_raw(const std::string& vhd, const std::string& raw);
// "" when the VHD at `path` is sound: footer (and header) cookies and
// checksums right; for a dynamic one the footer copy at the start equal to
// the footer at the end, the table inside the file, its blocks whole,
// inside the file and clear of the metadata and each other, and a bitmap
// bit set for every sector holding bytes other than zero. Else what is wrong.
std::string vhd_structure_report(const std::string& path);

// `raw` as a fixed VHD, or a dynamic one of `block_size` bytes a block
// (a power of two from 512) holding the blocks that are not all zeros.
std::vector<std::uint8_t> wrap_in_vhd(const std::vector<std::uint8_t>& raw, bool dynamic, std::uint32_t block_size);

// The disk inside the VHD bytes `vhd`, read through the VHD store; false
// when the store does not open them.
bool vhd_disk_bytes(const std::string& vhd, std::string* disk);

}  // namespace kor::testing
