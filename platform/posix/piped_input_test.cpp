/*
 * Feeds bytes from memory to the piped line and key readers and compares what they deliver.
 * bytes_of makes a ByteSource from a string and a position, and all_lines reads until the end, so
 * a table row shows how one input splits at one capacity.
 */
#include "platform/posix/piped_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/host.h"

namespace kor {
namespace {

// The source refers to input and pos without copying them, so both must outlive it.
ByteSource bytes_of(const std::string& input, std::size_t* pos) {
    return [&input, pos]() -> int {
        if (*pos >= input.size()) return -1;
        // The cast makes 0xff come out as 255; as a signed char it would be -1, the end of input.
        return static_cast<unsigned char>(input[(*pos)++]);
    };
}

// Every line a capacity yields until the end of input.
std::vector<std::string> all_lines(const std::string& input, int capacity) {
    std::size_t pos = 0;
    const ByteSource next = bytes_of(input, &pos);
    std::vector<std::string> lines;
    std::string line;
    while (read_piped_line(next, capacity, &line)) lines.push_back(line);
    EXPECT_EQ(line, "") << "after the end";
    return lines;
}

TEST(PipedLine, LineEndsCapacityAndEndOfInput) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string input;
        int capacity;
        Lines lines;
    };
    // With "ab\r\n" and capacity 3 two bytes are kept: the carriage return is held back, then
    // dropped at the line feed, and never needs room.
    const Case cases[] = {
        {"lf", "abc\nde\n", 64, {"abc", "de"}},
        {"cr lf", "abc\r\nde\r\n", 64, {"abc", "de"}},
        {"empty lines", "\n\r\n", 64, {"", ""}},
        {"cr not before lf stays", "\rx\nab\rc\n", 64, {"\rx", "ab\rc"}},
        {"lone cr line is kept for the cancel rule", "\r\r\n", 64, {"\r"}},
        {"escape kept", "\x1b\n", 64, {"\x1b"}},
        {"beyond capacity discarded", "abcdef\nxy\n", 4, {"abc", "xy"}},
        {"capacity 2: one character", "yes\r\nn\n", 2, {"y", "n"}},
        {"cr lf just past capacity", "ab\r\n", 3, {"ab"}},
        {"capacity 1: nothing kept", "ab\n", 1, {""}},
        {"last line without lf", "abc\nde", 64, {"abc", "de"}},
        {"no input", "", 64, {}},
        {"binary bytes", std::string("\0\xff\n", 3), 64, {std::string("\0\xff", 2)}},
    };
    for (const Case& c : cases) EXPECT_EQ(all_lines(c.input, c.capacity), c.lines) << c.name;
}

TEST(PipedKey, NextByteThenEnd) {
    const std::string input = "a\n\x1b\xe0";
    std::size_t pos = 0;
    const ByteSource next = bytes_of(input, &pos);
    for (int expected : {int{'a'}, int{'\n'}, 27, 0xe0, key_end, key_end}) EXPECT_EQ(read_piped_key(next), expected);
}

}  // namespace
}  // namespace kor
