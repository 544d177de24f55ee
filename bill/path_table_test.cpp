/*
 * Checks replacing the first string of a path table, both the verdict on whether a locator fits
 * and the move itself. Tables are built from lists of strings, and a changed table is compared
 * with one built afresh from the strings it should now hold. Recognisable filler in header and
 * area makes stray writes show up in those comparisons.
 */
#include "bill/path_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kor::bill {
namespace {

// A table holding `strings` one after another; entry k of the offset list is
// where string k ends. Bytes past the strings are 0xEE, to be seen if moved.
PathTable make_table(const std::vector<std::string>& strings, std::uint16_t cap) {
    // Needs at least one string, since the last offset index is the count minus 1 and would wrap
    // to 0xFFFF for none.
    PathTable table;
    table.header.fill(0x5A);
    table.area.fill(0xEE);
    std::size_t at = 0;
    for (std::size_t k = 0; k < strings.size(); ++k) {
        std::copy(strings[k].begin(), strings[k].end(), table.area.begin() + at);
        at += strings[k].size();
        table.area[at++] = 0;
        set_offset_entry(table, k, static_cast<std::uint16_t>(at));
    }
    put_u16(table.header, path_table_layout::last_offset_index, static_cast<std::uint16_t>(strings.size() - 1));
    set_used_length(table, static_cast<std::uint16_t>(at));
    put_u16(table.header, path_table_layout::capacity, cap);
    return table;
}

// The sizes with their NULs are 11, 7 and 9, so the offset entries are 11, 18 and 27.
const std::vector<std::string> strings = {"CMYAPP.!ap", "\\MEDIA", "\\STORIES"};  // used 27

TEST(PathTableLocator, MovesTheOtherStringsAndOffsets) {
    struct Case {
        const char* locator;
        // New size with NUL minus the old 11: "AMYAPPXY.!ap" takes 13, giving 2, and "A" takes 2,
        // giving -9.
        int difference;
    } cases[] = {{"AMYAPP.!ap", 0}, {"AMYAPPXY.!ap", 2}, {"AAB.!ap", -3}, {"A_SYS", -5}, {"A", -9}};
    for (const Case& c : cases) {
        const PathTable before = make_table(strings, 350);
        PathTable table = before;
        ASSERT_EQ(check_locator_fit(table, c.locator), LocatorFit::fits) << c.locator;
        put_locator(table, c.locator);
        PathTable expected = make_table({c.locator, strings[1], strings[2]}, 350);
        // The byte after the old strings moves with them; past it the area
        // keeps what it held.
        const std::size_t used = used_length(expected);
        // After a shrink the old bytes stay behind the new end, where make_table would have put
        // filler. This copy also sets area[used], so the moved byte must be written after it.
        std::copy(before.area.begin() + used, before.area.end(), expected.area.begin() + used);
        expected.area[used] = before.area[used_length(before)];
        EXPECT_EQ(table.area, expected.area) << c.locator;
        EXPECT_EQ(table.header, expected.header) << c.locator;
        EXPECT_EQ(used_length(table), 27 + c.difference) << c.locator;
    }
}

// Growing into the very last byte of the area: nothing may be moved past it.
TEST(PathTableLocator, AreaFilledToItsLastByte) {
    // 11 + 337 = 348 bytes in use; the locator adds 2 and reaches 350, leaving no room for the
    // byte that otherwise moves along.
    const std::vector<std::string> strings_348 = {"CMYAPP.!ap", std::string(336, 'x')};
    PathTable table = make_table(strings_348, 350);
    ASSERT_EQ(used_length(table), 348);
    ASSERT_EQ(check_locator_fit(table, "AMYAPPXY.!ap"), LocatorFit::fits);
    put_locator(table, "AMYAPPXY.!ap");
    const PathTable expected = make_table({"AMYAPPXY.!ap", std::string(336, 'x')}, 350);
    EXPECT_EQ(table.area, expected.area);
    EXPECT_EQ(used_length(table), 350);
}

TEST(PathTableLocator, FitIsJudgedAgainstTheCapacity) {
    struct Case {
        const char* label;
        // The 27 bytes in use grow by 2 to 29, so a capacity of 29 is just enough and 28 is one
        // short.
        std::uint16_t cap;
        LocatorFit fit;
    } cases[] = {
        {"exactly full", 29, LocatorFit::fits},
        {"one byte over", 28, LocatorFit::overflow},
        {"capacity above 350 counts as 350", 400, LocatorFit::fits},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_locator_fit(make_table(strings, c.cap), "AMYAPPXY.!ap"), c.fit) << c.label;
    }
    // 350 bytes in use: the cap at 350 turns a stored 400 into an overflow.
    const std::vector<std::string> full = {"CMYAPP.!ap", std::string(338, 'x')};
    EXPECT_EQ(check_locator_fit(make_table(full, 400), "AMYAPP.!ap"), LocatorFit::fits);
    // One character more makes 351, which the stored 400 would allow but the area's 350 does not.
    EXPECT_EQ(check_locator_fit(make_table(full, 400), "AMYAPPX.!ap"), LocatorFit::overflow);
    // A locator longer than the whole area.
    EXPECT_EQ(check_locator_fit(make_table(strings, 350), std::string(400, 'L')), LocatorFit::overflow);
}

TEST(PathTableLocator, ContradictoryFieldsAreCorrupt) {
    struct Case {
        const char* label;
        std::size_t at;
        std::uint16_t value;
    } cases[] = {
        {"used length past the area", path_table_layout::used_length, 351},
        {"last offset index past the header", path_table_layout::last_offset_index, 28},
        {"last offset index 0xFFFF", path_table_layout::last_offset_index, 0xFFFF},
        {"first string of size 0", path_table_layout::offset_list, 0},
        {"first string past the used length", path_table_layout::offset_list, 28},
        {"first string far outside", path_table_layout::offset_list, 0xFFFF},
    };
    // Each row spoils one field of a sound table. The 300-character locator would overflow as
    // well, so it shows that corrupt is decided first.
    for (const Case& c : cases) {
        PathTable table = make_table(strings, 350);
        put_u16(table.header, c.at, c.value);
        EXPECT_EQ(check_locator_fit(table, "A"), LocatorFit::corrupt) << c.label;
        EXPECT_EQ(check_locator_fit(table, std::string(300, 'L')), LocatorFit::corrupt) << c.label;
    }
    // Last index 27 is the highest accepted. Each string takes 2 bytes, 56 in all, and "AB" needs
    // just one more.
    PathTable widest = make_table(std::vector<std::string>(28, "s"), 350);
    EXPECT_EQ(check_locator_fit(widest, "AB"), LocatorFit::fits) << "28 offsets fill the header exactly";
}

}  // namespace
}  // namespace kor::bill
