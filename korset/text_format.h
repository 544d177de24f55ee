// Small pieces of korset's own texts: figures with thousands separators,
// host error numbers in words, and JSON strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::korset {

// 1457664 -> "1,457,664".
std::string with_commas(std::uint64_t value);

// "1 file", "2 files", "1,457,664 bytes": the figure with commas and the
// noun, plural unless the figure is 1.
std::string counted(std::uint64_t value, std::string_view noun);

// A catalogue error number (2, 13, 28, 2823, ...) as a short phrase.
std::string error_text(int number);

// `text` as a JSON string, quotes included: '"' and '\' escaped, control
// characters as \u00XX, bytes from 128 up kept when they form UTF-8 and
// otherwise written as the code point of the same value (Latin-1), so that
// the document is always valid.
std::string json_string(std::string_view text);

}  // namespace kor::korset
