// Test-only: a small strict JSON reader, so that tests read korset's JSON
// as a script would and fail on anything a JSON parser would refuse.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kor::korset::fixtures {

// Parses a JSON text in memory into a tree of Json values that tests look up by member name or
// index. A JsonReader moves one position through the text: each reading method starts where the
// last stopped and leaves the position just past what it took. read_value picks the method by the
// first character, and arrays and objects call it again for their parts. Faults found on the way
// go through fail, which throws with the byte offset, so no half-read tree is returned.
struct Json {
    enum class Type { null, boolean, number, string, array, object };
    // Says which field below holds the value; the others keep their defaults, so a fresh Json is a
    // null.
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text;  // UTF-8
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Throws for a missing member instead of adding one as std::map's own operator[] would, so a
    // mistyped name fails the test at once.
    const Json& operator[](const std::string& key) const {
        auto it = members.find(key);
        if (type != Type::object || it == members.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    const Json& operator[](std::size_t k) const {
        if (type != Type::array || k >= items.size()) throw std::runtime_error("no item " + std::to_string(k));
        return items[k];
    }
    // Drops any fraction. The number was held as a double, so whole numbers are exact up to 2^53;
    // call this for values from 0 up.
    std::uint64_t integer() const { return static_cast<std::uint64_t>(number); }
};

// Holds a view, not a copy: the caller's text must live until document() returns, while the
// finished tree owns its strings. The position is never reset, so one reader serves one call of
// document().
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    // The one value the text holds; throws std::runtime_error on any fault.
    Json document() {
        Json value = read_value();
        skip_space();
        // Without this check "{} x" would pass, because read_value stops after the closing brace.
        if (at_ != s_.size()) fail("text after the document");
        return value;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(at_));
    }
    void skip_space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
    }
    // Skips white space even when it then returns false, so the position rests on the next
    // significant character and a following fail reports that offset.
    bool take(char c) {
        skip_space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("'") + c + "' expected");
    }
    // Needs at_ no greater than the text size, which read_value has checked. substr shortens
    // itself near the end, so a cut-off "tru" compares unequal instead of reading too far.
    bool word(std::string_view w) {
        if (s_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    Json read_value() {
        skip_space();
        if (at_ >= s_.size()) fail("a value expected");
        Json value;
        const char c = s_[at_];
        if (c == '{') return read_object();
        if (c == '[') return read_array();
        if (c == '"') {
            value.type = Json::Type::string;
            value.text = read_string();
        } else if (word("true") || word("false")) {
            value.type = Json::Type::boolean;
            // word has already moved past the literal, so its last two letters tell the cases
            // apart: "ue" is true, "se" is false.
            value.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
        } else if (word("null")) {
            value.type = Json::Type::null;
        } else {
            // Whatever matched nothing above is tried as a number, so a stray character is
            // reported as "a number expected".
            value.type = Json::Type::number;
            value.number = read_number();
        }
        return value;
    }

    Json read_object() {
        Json value;
        value.type = Json::Type::object;
        expect('{');
        // The empty object is handled here because the loop below requires a member. After a comma
        // a name must follow, so {"a":1,} fails.
        if (take('}')) return value;
        do {
            skip_space();
            if (at_ >= s_.size() || s_[at_] != '"') fail("a member name expected");
            std::string key = read_string();
            expect(':');
            // A repeated name replaces the earlier value, so the last one stands.
            value.members[key] = read_value();
        } while (take(','));
        expect('}');
        return value;
    }

    Json read_array() {
        Json value;
        value.type = Json::Type::array;
        expect('[');
        if (take(']')) return value;
        // After a comma another value is read, so "[1,]" fails when read_value meets the bracket.
        do value.items.push_back(read_value());
        while (take(','));
        expect(']');
        return value;
    }

    double read_number() {
        const std::size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9') fail("a number expected");
        // Refuses "01" and "-01" but lets "0", "0.5" and "0e1" through, since only a digit right
        // after the zero counts.
        if (s_[at_] == '0' && at_ + 1 < s_.size() && s_[at_ + 1] >= '0' && s_[at_ + 1] <= '9') fail("a leading zero");
        while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                                   s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-')) {
            ++at_;
        }
        return std::stod(std::string(s_.substr(start, at_ - start)));
    }

    // Expects the position just after the "u" and takes exactly four digits, first digit highest:
    // "00e9" gives 0xE9.
    unsigned hex4() {
        if (at_ + 4 > s_.size()) fail("a short \\u escape");
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9') value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') value |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') value |= static_cast<unsigned>(h - 'A' + 10);
            else fail("a bad \\u escape");
        }
        return value;
    }

    // Spreads the code point's bits over one to three bytes, six bits in each byte after the
    // first. For 0xE9, the top part 3 gives 0xC3 and the low six bits 0x29 give 0xA9.
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The caller must have seen the quote at the current position; it is stepped over unchecked.
    // Returns the text with escapes resolved and the position past the closing quote.
    std::string read_string() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) fail("an unended string");
            // Taken as unsigned, since where char is signed a byte from 0x80 up would be negative
            // and count as a control character below.
            const unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return out;
            if (c < 0x20) fail("a raw control character in a string");
            if (c >= 0x80) {
                // The lead byte gives the sequence length; 0 marks bytes that cannot lead, such as
                // 0x80 to 0xC1. at_ is already one past the lead, hence the at_ - 1 in the checks
                // that follow.
                const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
                if (length == 0 || at_ - 1 + length > s_.size()) fail("bytes that are no UTF-8");
                for (std::size_t k = 1; k < length; ++k) {
                    if ((static_cast<unsigned char>(s_[at_ - 1 + k]) & 0xC0) != 0x80) fail("bytes that are no UTF-8");
                }
                out.append(s_.substr(at_ - 1, length));
                // The lead byte was consumed when it was read, so only the rest is skipped.
                at_ += length - 1;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= s_.size()) fail("an unended escape");
            const char e = s_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': put_utf8(out, hex4()); break;
                default: fail("a bad escape");
            }
        }
    }
};

inline Json parse_json(std::string_view text) { return JsonReader(text).document(); }

}  // namespace kor::korset::fixtures
