// Short (8.3) names: the stored 11 bytes, their text, and the rules of what
// a valid short name is. Long names are never made here; the long-name
// parts other tools wrote are kept and skipped (fat_dir.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kor::fat {

// As stored: 8 bytes of name and 3 of extension, blank-padded.
using ShortName = std::array<std::uint8_t, 11>;

// The short name that `component` stands for, in capitals (a–z only; bytes
// from 0x80 are kept as they are): at most 8 characters, optionally a dot
// and at most 3 more; no blank, no second dot and none of "*+,./:;<=>?[\]|
// or control characters. False when it is not such a name — nothing is
// ever cut short to fit.
bool to_short_name(std::string_view component, ShortName* out);

// The text of a stored name ("NAME.EXT", "NAME"), as stored. False when the
// bytes are no valid short name (a blank inside, a forbidden character):
// such an entry is one the programs cannot use, and it is neither listed nor
// found.
bool short_name_text(std::span<const std::uint8_t> stored, std::string* out);
// short_name_text's verdict alone, without making the text.
bool valid_short_name(std::span<const std::uint8_t> stored);

// Equal when the letters A–Z are compared without case.
bool same_short_name(const ShortName& wanted, std::span<const std::uint8_t> stored);

}  // namespace kor::fat
