// The programs' own idea of letters and white space: only A to Z change
// case, whatever the host's locale, and white space is the six characters of
// the original run-time library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kor {

inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Equal when A to Z are compared without case and every other byte exactly.
inline bool equal_no_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    }
    return true;
}

inline bool starts_with_no_case(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && equal_no_case(text.substr(0, start.size()), start);
}

inline bool ends_with_no_case(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && equal_no_case(text.substr(text.size() - end.size()), end);
}

}  // namespace kor
