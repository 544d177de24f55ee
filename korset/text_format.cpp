/*
 * Turns figures, error numbers and arbitrary bytes into the texts korset shows or writes. The
 * functions keep no state and can be called in any order. counted builds on with_commas, while
 * json_string asks utf8_length at each byte from 0x80 up whether a whole sequence can be copied,
 * and falls back to unicode_escape when it cannot.
 */
#include "korset/text_format.h"

#include <array>

#include "common/message_ids.h"

namespace kor::korset {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

std::string unicode_escape(unsigned value) {
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(value >> shift) & 0xF];
    return out;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // The smallest value that needs this length; anything lower is an overlong form. The bytes E0
    // 80 AF decode to 0x2F, below 0x800, and are refused.
    unsigned min_value = 0;
    unsigned value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min_value = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min_value = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min_value = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to length - 1 bytes past the lead.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string with_commas(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1457664 gets them before
        // indexes 1 and 4. The test for i > 0 keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The plural is made by adding "s", so pass a singular noun for which that is right. Zero takes
// the plural too.
std::string counted(std::uint64_t value, std::string_view noun) {
    return with_commas(value) + " " + std::string(noun) + (value == 1 ? "" : "s");
}

std::string error_text(int number) {
    struct Row {
        int number;
        const char* text;
    };
    static constexpr std::array<Row, 10> rows{{
        {2, "no such file or folder"},
        {13, "permission denied"},
        {17, "it exists already"},
        {22, "a name the volume cannot hold"},
        {24, "too many open files"},
        {28, "the volume is full"},
        {32, "a read or write error"},
        {34, "the file is too large"},
        {msg_drive_not_ready, "the drive is not ready"},
        {msg_drive_not_valid, "the drive is not valid"},
    }};
    for (const Row& row : rows) {
        if (row.number == number) return row.text;
    }
    // A number without a row still reaches the user as a figure.
    return "error " + std::to_string(number);
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += unicode_escape(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (std::size_t length = utf8_length(text, i); length > 0) {
            out.append(text.substr(i, length));
            // The loop's own ++i steps over the last byte of the sequence.
            i += length - 1;
        } else {
            // Only this one byte is used up; the next is judged afresh and may begin a good
            // sequence.
            out += unicode_escape(c);
        }
    }
    return out + "\"";
}

}  // namespace kor::korset
