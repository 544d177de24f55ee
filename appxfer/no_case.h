// Comparing names and paths as the programs do: the letters A to Z without
// regard to case, every other byte exactly.
#pragma once

#include <string_view>

namespace kor::appxfer {

inline char fold_letter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equal_no_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_letter(a[i]) != fold_letter(b[i])) return false;
    }
    return true;
}

inline bool ends_with_no_case(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && equal_no_case(text.substr(text.size() - end.size()), end);
}

}  // namespace kor::appxfer
