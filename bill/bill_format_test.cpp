/*
 * Pins down the byte-level rules for bill fields and the header path, and the naming rules for
 * saved forms, locators and stream buffer sizes. Apart from the header test, each test walks a
 * table of inputs and expected results and prints the input when a row fails. The tests work on
 * strings and byte arrays built in place and depend on no order among themselves.
 */
#include "bill/bill_format.h"

#include <string>

#include <gtest/gtest.h>

#include "bill/bill_rewrite.h"
#include "bill/locator.h"
#include "bill/saved_form.h"

namespace kor::bill {
namespace {

// A view, not a copy: the string must outlive the span. Its size is passed along, so NULs inside
// the string count as field bytes.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Rows holding NULs give their length explicitly, since a plain literal would end at the first
// one. The literal after \xe9 is split so that the B is not read as another hex digit.
TEST(BillFields, ReadingRuleCutsTrailingLowAndHighBytes) {
    struct Case {
        std::string field;
        std::string expected;
    } cases[] = {
        {"STORY   ", "STORY"},
        {"        ", " "},                  // the first byte always stays
        {std::string("\0\0\0\0", 4), ""},   // ...but a NUL there ends the text
        {"AB\x80\xff\x01\t", "AB"},         // 128..255 are negative as signed
        {"A\xe9" "B  ", "A\xe9" "B"},       // inside the text they stay
        {std::string("AB\0CD  ", 7), "AB"},  // the text ends at its first NUL
        {"CASTLE X", "CASTLE X"},
        {"\xff\xff", "\xff"},
        // Name-wide fields: long runs of blanks and other low bytes.
        {std::string(64, ' '), " "},
        {"A" + std::string(7, ' ') + "\t" + std::string(16, ' '), "A"},
        {"A" + std::string(8, ' ') + "B" + std::string(16, ' '), "A        B"},
        {"ABCDEFGH" + std::string(9, ' '), "ABCDEFGH"},
    };
    // The long rows exercise the eight-blank steps of read_field. "A", 7 blanks, a tab and 16
    // blanks make 25 bytes: two steps leave 9, and the byte loop removes the tab and the rest. In
    // the row with a B, the third step meets the B and stops, so the blanks before it stay.
    for (const Case& c : cases) {
        EXPECT_EQ(read_field(bytes_of(c.field)), c.expected) << '"' << c.field << '"';
    }
}

TEST(BillFields, ListRecordNameEndsAtWhiteSpace) {
    struct Case {
        std::string name;
        std::string file_name;
    } cases[] = {
        {"CASTLE", "CASTLE"}, {"CASTLE X", "CASTLE"}, {"A\tB", "A"}, {"A\vB", "A"},
        {"A\fB", "A"},        {"A\rB", "A"},          {"A\nB", "A"}, {"", ""},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, list_record_layout::size> bytes{};
        // 0x7F is neither trimmed nor a terminator, so a decoder reading beyond a field's width
        // would show it in the result.
        bytes.fill(0x7F);
        // Pads to the full name width; a case name must not exceed 64 characters, or the
        // subtraction would wrap.
        std::string field = c.name + std::string(64 - c.name.size(), ' ');
        std::copy(field.begin(), field.end(), bytes.begin() + list_record_layout::name);
        // The two fields are adjacent, at offsets 6 and 8, so one copy fills both.
        const std::string flag_kind = "F story   ";  // flag (2) and kind (8)
        std::copy(flag_kind.begin(), flag_kind.end(), bytes.begin() + list_record_layout::flag);
        const ListRecord record = decode_list_record(bytes);
        EXPECT_EQ(record.file_name, c.file_name) << c.name;
        EXPECT_EQ(record.flag, "F");
        EXPECT_EQ(record.kind, "story");
        EXPECT_TRUE(is_member_record(record));
    }
    // A lower-case flag marks no member, even when the rest of the record is filled in.
    EXPECT_FALSE(is_member_record(ListRecord{"f", "STORY", "X", "X"}));
}

// The calls build on one another: the long path of P's must be in place before the short one, as
// its remains are what the last two checks look at.
TEST(BillHeader, OwnPathFitsIn124BytesWithItsNul) {
    BomHeader header;
    // Filled with a non-zero value so that the NUL has to come from set_own_path.
    header.bytes.fill(0xAA);
    EXPECT_TRUE(set_own_path(header, std::string(123, 'P')));
    EXPECT_EQ(own_path(header), std::string(123, 'P'));
    EXPECT_FALSE(set_own_path(header, std::string(124, 'Q')));
    EXPECT_EQ(own_path(header), std::string(123, 'P')) << "a refused path changes nothing";
    EXPECT_TRUE(set_own_path(header, "A:\\X._bm"));
    EXPECT_EQ(own_path(header), "A:\\X._bm");
    // The new path has 8 characters and its NUL lies at 36 + 8, so this is the first byte behind
    // it.
    EXPECT_EQ(header.bytes[36 + 9], 'P') << "bytes after the NUL keep their values";
    // The last header byte still holds the NUL of the first, 123-character path.
    EXPECT_EQ(header.bytes[36 + 123], 0);
}

// Result 1 goes with an unchanged path. A name with no dot at all gives 0 and is unchanged too, so
// the result alone does not tell whether the path was altered.
TEST(BillNames, SavedForm) {
    struct Case {
        std::string path;
        std::string expected;
        int result;
    } cases[] = {
        {"C:\\MYAPP.!ap\\MYAPP._bm", "C:\\MYAPP.!ap\\MYAPP.!bm", 0},
        {"CASTLE._ST", "CASTLE.!ST", 0},
        {"NAME", "NAME", 0},
        {"C:\\MYAPP.!ap\\CASTLE", "C:\\MYAPP.!ap\\CASTLE", 1},  // the last dot is the directory's
        {"C:\\MYAPP.!ap\\CASTLE.!ST", "C:\\MYAPP.!ap\\CASTLE.!ST", 1},
        {"NAME.", "NAME.", 1},
    };
    for (const Case& c : cases) {
        // to_saved_form edits its argument, so it gets a copy and the case keeps the input for the
        // messages.
        std::string path = c.path;
        EXPECT_EQ(to_saved_form(path), c.result) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

// The locator is the drive letter and the name with ".!" completed to ".!ap"; _SYS is the
// exception and gets no extension.
TEST(BillLocator, FromTemporaryName) {
    struct Case {
        const char* temp;
        const char* locator;
    } cases[] = {
        {"A:\\MYAPP.!", "AMYAPP.!ap"},
        {"A:\\MYAPPXY.!", "AMYAPPXY.!ap"},
        {"A:\\AB.!", "AAB.!ap"},
        {"A:\\_SYS.!", "A_SYS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locator_from_temp_name(c.temp), c.locator) << c.temp;
    }
}

// The drive letter is raised to upper case while the name keeps its case, and both kinds of slash
// separate. A path with a drive but no directory leaves just the drive letter as locator.
TEST(BillLocator, FromBillPathAsADiskTransferRecordsIt) {
    struct Case {
        const char* path;
        const char* locator;
        const char* directory;
    } cases[] = {
        {"C:\\NEWAPP.!ap\\NEWAPP._bm", "CNEWAPP.!ap", "C:\\NEWAPP.!ap"},
        {"c:\\newapp.!ap\\newapp._bm", "Cnewapp.!ap", "c:\\newapp.!ap"},
        {"C:/NEWAPP.!ap/NEWAPP._bm", "CNEWAPP.!ap", "C:/NEWAPP.!ap"},
        {"C:\\_SYS\\_SYS._bm", "C_SYS", "C:\\_SYS"},
        {"C:\\_SYS.!ap\\_SYS._bm", "C_SYS", "C:\\_SYS.!ap"},
        {"\\NEWAPP.!ap\\NEWAPP._bm", "DNEWAPP.!ap", "\\NEWAPP.!ap"},  // no drive: the current one
        {"C:NEWAPP._bm", "C", "C:"},
    };
    for (const Case& c : cases) {
        // No path in the table names drive D, so a D in the result can come only from this
        // argument.
        EXPECT_EQ(locator_from_bill_path(c.path, 'D'), c.locator) << c.path;
        EXPECT_EQ(bill_directory(c.path), c.directory) << c.path;
    }
}

// The rows sit on both sides of each limit: 511 is raised to 512 and 32001 lowered to 32000, while
// 20000 passes unchanged.
TEST(BillStreamBuffer, SizeFollowsAvailableMemory) {
    struct Case {
        std::uint32_t available;
        std::size_t size;
    } cases[] = {{0, 512}, {511, 512}, {512, 512}, {20000, 20000}, {32000, 32000}, {32001, 32000}, {65535, 32000}};
    for (const Case& c : cases) {
        EXPECT_EQ(stream_buffer_size(c.available), c.size) << c.available;
    }
}

}  // namespace
}  // namespace kor::bill
