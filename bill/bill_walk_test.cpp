/*
 * Tests opening a bill and walking its records: bills are assembled as bytes, written to a
 * diskette in memory, opened through the fixture and walked, and the records, console text and
 * results are compared. An open that returns 0 must come before a walk, since both use the one
 * bill member. Tests that loop over rows share one fixture, so leftovers that would upset the next
 * row are cleared first.
 */
#include "bill/bill_walk.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/program_end.h"
#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_drive.h"

namespace kor::bill {
namespace {

using testing::BillEntry;
using testing::BillSpec;
using testing::VisualSpec;

// A bill on drive C: (a diskette in memory), opened for reading, and what
// its walk handed out.
struct BillWalk : ::testing::Test {
    testing::FakeHost fake = testing::make_fake_host();
    testing::MemoryDrive drive = testing::make_memory_drive();
    Console console = fake.with(catalogue_a());
    BillFile bill;
    std::vector<std::string> seen;  // "flag|kind|file_name" per visited record

    void SetUp() override { testing::attach_memory_drive(fake.machine, 'C', drive); }

    // Rewrites the same path and opens into the same bill on each call, so a loop can try several
    // bills. A bill shorter than its header leaves here as an uncaught BillFault, not as a result.
    int open(const std::string& bytes) {
        EXPECT_EQ(testing::write_dos_file(fake.machine, "C:\\APP.!ap\\APP._bm", bytes), 0);
        return open_bill(fake.machine, "C:\\APP.!ap\\APP._bm", BillAccess::read, {}, &bill);
    }

    // The walk's result; 101 for a fault, whose message is then shown as
    // the programs show it (the walk itself shows nothing).
    int walk() {
        try {
            return walk_bill(fake.host, bill, [this](const ListRecord& r) {
                seen.push_back(r.flag + "|" + r.kind + "|" + r.file_name);
                return 0;
            });
        } catch (const BillFault& fault) {
            // Must come before msg_line, which prints to this same output; a second faulting walk
            // in one test needs the output cleared first.
            EXPECT_EQ(fake.console->out, "") << "a fault is the caller's to show";
            msg_line(console, fault.message);
            return 101;
        }
    }
};

TEST_F(BillWalk, SignatureIsExactEightBytes) {
    struct Case {
        const char* label;
        std::size_t at;
        char value;
        int expected;
    } cases[] = {
        {"as built", 0, '+', 0},
        {"byte 7 not NUL", 7, 'X', 2619},
        {"lower-case letter", 1, 'k', 2619},
        {"first byte", 0, '-', 2619},
    };
    for (const Case& c : cases) {
        std::string bytes = testing::build_bill({}).bytes;
        // The first row writes '+' over byte 0 and still expects 0, so it is the control; the
        // others each spoil one signature byte.
        testing::set_byte(bytes, c.at, static_cast<std::uint8_t>(c.value));
        EXPECT_EQ(open(bytes), c.expected) << c.label;
        EXPECT_EQ(fake.console->out, "") << c.label << ": open_bill prints nothing";
    }
}

TEST_F(BillWalk, MissingAndShortBills) {
    EXPECT_EQ(open_bill(fake.machine, "C:\\NONE.!ap\\NONE._bm", BillAccess::read, {}, &bill), 2618);
    EXPECT_EQ(fake.console->out, "");
    try {
        open(testing::build_bill({}).bytes.substr(0, 100));
        FAIL() << "a bill shorter than its header is a fault";
    } catch (const BillFault& fault) {
        EXPECT_EQ(fault.message, 2851);  // Unexpected end of file
        EXPECT_EQ(fake.console->out, "");
    }
}

TEST_F(BillWalk, VisitsMemberRecordsOfListVisualsInOrder) {
    BillSpec spec;
    spec.visuals = {VisualSpec{"APLL   ", {{"F", "STORY", "CASTLE"}, {"fx", "story", "CASTLE X"}}, {}},
                    VisualSpec{"APLL   ", {{"F", "DOSPGM", "RUN.EXE"}}, {}}};
    spec.entries = {{BillEntry::Kind::visual, 0, 0},
                    {BillEntry::Kind::empty, 0, 0},
                    {BillEntry::Kind::other, 0, 0x0700},
                    {BillEntry::Kind::list_index, 0, 0},
                    {BillEntry::Kind::visual, 1, 0}};
    ASSERT_EQ(open(testing::build_bill(spec).bytes), 0);
    EXPECT_EQ(walk(), 0);
    // The name "CASTLE X" arrives as "CASTLE", cut at the blank, while flag and kind keep their
    // lower case.
    EXPECT_EQ(seen, (std::vector<std::string>{"F|STORY|CASTLE", "fx|story|CASTLE", "F|DOSPGM|RUN.EXE"}));
    EXPECT_EQ(fake.console->err, "");
}

TEST_F(BillWalk, WalkCountDecidesTheEntriesVisited) {
    struct Case {
        const char* label;
        // Taken as a signed 16-bit number: 0x8000 is -32768 and 0xFFFF is -1, so neither lets the
        // walk begin. With 2, the visuals' 1 and 2 records add up to 3.
        std::uint16_t walk_count;
        std::size_t records;
    } cases[] = {
        {"zero visits nothing", 0, 0},
        {"first entry only", 1, 1},
        {"both visuals", 2, 3},
        {"above 32767 is negative", 0x8000, 0},
        {"0xFFFF is negative", 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        BillSpec spec;
        spec.visuals = {testing::story_visual(1), testing::story_visual(2)};
        spec.walk_count = c.walk_count;
        seen.clear();
        ASSERT_EQ(open(testing::build_bill(spec).bytes), 0) << c.label;
        EXPECT_EQ(walk(), 0) << c.label;
        EXPECT_EQ(seen.size(), c.records) << c.label;
    }
}

TEST_F(BillWalk, VisualIdMustBeExactlyApllAndThreeBlanks) {
    for (const char* id : {"APLL  X", "apll   ", "APLL\0\0\0", "APL    "}) {
        BillSpec spec;
        spec.visuals = {testing::story_visual(2), testing::story_visual(1)};
        // The explicit length keeps the NULs of the third id, which would otherwise end at "APLL";
        // each id here has 7 characters.
        spec.visuals[0].id = std::string(id, 7);
        seen.clear();
        fake.console->err.clear();
        ASSERT_EQ(open(testing::build_bill(spec).bytes), 0) << id;
        EXPECT_EQ(walk(), 0) << id;
        // The spoiled visual holds 2 records and the good one 1, so the count tells which of them
        // was skipped.
        EXPECT_EQ(seen.size(), 1u) << id << ": only the second visual's record";
        EXPECT_EQ(fake.console->err, "\nBad visual ID for list\n") << id;
    }
}

TEST_F(BillWalk, VisitorResultStopsTheWalk) {
    BillSpec spec;
    spec.visuals = {testing::story_visual(3)};
    ASSERT_EQ(open(testing::build_bill(spec).bytes), 0);
    int calls = 0;
    // Calls walk_bill directly because the fixture's visitor returns 0 for each record and could
    // not stop the walk.
    EXPECT_EQ(walk_bill(fake.host, bill, [&](const ListRecord&) { return ++calls == 2 ? 1 : 0; }), 1);
    EXPECT_EQ(calls, 2);
}

TEST_F(BillWalk, ShortBillsEndTheProgram) {
    BillSpec spec;
    spec.visuals = {testing::story_visual(3)};
    const testing::BuiltBill built = testing::build_bill(spec);
    const std::size_t visual = built.visual_offsets[0];
    struct Case {
        const char* label;
        // The cuts follow the layout: a 32-byte visual record, then list records of 128 bytes
        // each. The first row keeps two whole list records and 50 bytes of the third, so two are
        // visited before the fault.
        std::string bytes;
        std::size_t records_before;
    } cases[] = {
        {"ends inside the third list record", built.bytes.substr(0, visual + 32 + 128 * 2 + 50), 2},
        {"ends inside the visual record", built.bytes.substr(0, visual + 10), 0},
        {"record count beyond the file", [&] {
             // Cut right after the third list record, so that the fourth one claimed below has no
             // bytes to be read from.
             std::string b = built.bytes.substr(0, visual + 32 + 128 * 3);
             testing::set_u16(b, visual + 16, 4);
             return b;
         }(), 3},
        {"walk count beyond the directory", [&] {
             std::string b = built.bytes;
             // 0x7FFF is the largest count that is still positive as signed 16 bits; here the file
             // ends before the walk's position limit, hence the end-of-file message.
             testing::set_u16(b, 20, 0x7FFF);
             return b;
         }(), 3},
    };
    for (const Case& c : cases) {
        seen.clear();
        fake.console->out.clear();
        ASSERT_EQ(open(c.bytes), 0) << c.label;
        EXPECT_EQ(walk(), 101) << c.label;
        EXPECT_EQ(seen.size(), c.records_before) << c.label;
        EXPECT_EQ(fake.console->out, "Q99  INTERNAL: Unexpected end of file\n") << c.label;
    }
}

// Entry 1018 lies at 32736; entry 1019 would lie at 32768, which the walk's
// signed 16-bit position cannot reach.
TEST_F(BillWalk, EntriesBeyondSignedReachAreASeekError) {
    BillSpec spec;
    spec.visuals = {testing::story_visual(1)};
    // Entry 0 lies at 32736 - 1018 * 32 = 160. With 1100 entries the directory really extends past
    // entry 1019, so a count of 1020 fails on the position and not on the end of the file.
    spec.entries.assign(1100, BillEntry{});
    spec.entries[0] = {BillEntry::Kind::visual, 0, 0};
    for (std::uint16_t count : {1019, 1020}) {
        spec.walk_count = count;
        seen.clear();
        fake.console->out.clear();
        ASSERT_EQ(open(testing::build_bill(spec).bytes), 0);
        EXPECT_EQ(walk(), count == 1019 ? 0 : 101) << count;
        EXPECT_EQ(seen.size(), 1u) << count;
        EXPECT_EQ(fake.console->out, count == 1019 ? "" : "Q99  INTERNAL: Disk seek error\n") << count;
    }
}

}  // namespace
}  // namespace kor::bill
