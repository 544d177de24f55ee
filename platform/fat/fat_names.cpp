#include "platform/fat/fat_names.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/fat/fat_format.h"
#include "platform/core/ascii.h"

namespace kor::fat {

namespace {

// Every byte a short name may hold, as a table: the check runs for each
// byte of each entry a lookup passes.
constexpr std::array<bool, 256> name_bytes = [] {
    std::array<bool, 256> ok{};
    for (int c = 0x21; c < 0x100; ++c) ok[c] = c != 0x7F;
    for (char c : std::string_view("\"*+,./:;<=>?[\\]|")) ok[static_cast<std::uint8_t>(c)] = false;
    return ok;
}();

bool valid_name_byte(std::uint8_t c) { return name_bytes[c]; }

std::uint8_t fold(std::uint8_t c) { return static_cast<std::uint8_t>(upper_ascii(static_cast<char>(c))); }

// The stored part without its padding (into `out` unless null), and its
// length; false when a blank or a forbidden byte is left inside.
bool stored_part(std::span<const std::uint8_t> field, bool first_part, std::string* out, std::size_t* length) {
    std::size_t n = field.size();
    while (n > 0 && field[n - 1] == ' ') --n;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = field[i];
        if (first_part && i == 0 && c == entry_e5_stand_in) c = entry_deleted;
        if (!valid_name_byte(c)) return false;
        if (out != nullptr) out->push_back(static_cast<char>(c));
    }
    *length = n;
    return true;
}

}  // namespace

// One pass over the component, the name filled as it goes: a lookup makes
// the short name of every component of every path it is given.
bool to_short_name(std::string_view component, ShortName* out) {
    ShortName name;
    name.fill(' ');
    const std::size_t n = component.size();
    std::size_t i = 0, k = 0;
    for (; i < n && component[i] != '.'; ++i, ++k) {
        const auto c = static_cast<std::uint8_t>(component[i]);
        if (k == 8 || !valid_name_byte(c)) return false;
        name[k] = fold(c);
    }
    if (k == 0) return false;
    if (i < n) {
        k = 8;
        for (++i; i < n; ++i, ++k) {
            const auto c = static_cast<std::uint8_t>(component[i]);  // a second dot is no name byte
            if (k == 11 || !valid_name_byte(c)) return false;
            name[k] = fold(c);
        }
    }
    if (name[0] == entry_deleted) name[0] = entry_e5_stand_in;
    *out = name;
    return true;
}

bool short_name_text(std::span<const std::uint8_t> stored, std::string* out) {
    std::string base, ext;
    std::size_t length = 0;
    if (!stored_part(stored.subspan(0, 8), true, &base, &length) || base.empty()) return false;
    if (!stored_part(stored.subspan(8, 3), false, &ext, &length)) return false;
    *out = ext.empty() ? base : base + "." + ext;
    return true;
}

bool valid_short_name(std::span<const std::uint8_t> stored) {
    std::size_t base = 0, ext = 0;
    return stored_part(stored.subspan(0, 8), true, nullptr, &base) && base > 0 &&
           stored_part(stored.subspan(8, 3), false, nullptr, &ext);
}

bool same_short_name(const ShortName& wanted, std::span<const std::uint8_t> stored) {
    return std::equal(wanted.begin(), wanted.end(), stored.begin(),
                      [](std::uint8_t a, std::uint8_t b) { return fold(a) == fold(b); });
}

}  // namespace kor::fat
