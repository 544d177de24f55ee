/*
 * Runs the drive checks against a fake host, so that drives, free space, media answers and the
 * console are all set by the test. Most tests are a table of cases walked in one loop, with
 * SCOPED_TRACE naming the case that failed. The DriveQueries fixture maps the drives afresh for
 * each test and counts the space queries that reach the host, which lets a test prove that a bad
 * drive was refused before the host was asked. The last test goes through msg_line, to check the
 * hint together with the message it belongs to.
 */
#include "common/drive_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_host.h"

namespace kor {
namespace {

// The trimmed text is compared for refused inputs too, since trim_blanks changes its argument
// before it looks for inner white space. The all-blank and the empty input must both end as ""
// with result 0.
TEST(TrimBlanks, TrimsInPlaceAndRefusesInnerWhiteSpace) {
    struct Case {
        const char* input;
        const char* trimmed;
        int result;
    } cases[] = {
        {"   ", "", 0},
        {"", "", 0},
        {" a b ", "a b", 2840},
        {"\t\v\fC:\r\n", "C:", 0},
        {"MY\tAPP", "MY\tAPP", 2840},
        {"myapp", "myapp", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        EXPECT_EQ(trim_blanks(text), c.result);
        EXPECT_EQ(text, c.trimmed);
    }
}

// C: a real temp directory; D: mapped to a volume that is not there (an
// empty diskette drive); every other letter unmapped.
struct DriveQueries : ::testing::Test {
    testing::TempDir tmp;
    testing::FakeHost fake = testing::make_fake_host();
    int space_queries = 0;

    void SetUp() override {
        testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        // Mapped by hand to a path that the fixture doesn't create: the letter is known but its
        // volume is missing, which must give 2823 (not ready) and not 2824 (not valid).
        Drive* d = drive_of(fake.machine.drives, 'D');
        d->mapped = true;
        d->volumes = {tmp.path + "/no-diskette"};
        // The copy is taken before the member is replaced; the wrapper calls it, where calling
        // fs_space itself would recurse without end.
        auto real = fake.host.fs_space;
        fake.host.fs_space = [this, real](const std::string& path, std::uint64_t* f, std::uint64_t* t) {
            ++space_queries;
            return real(path, f, t);
        };
    }
};

// The cases fall into two groups. Those with 2819 fail the shape test and come back trimmed but
// otherwise unchanged, as "c :" does. The rest are rewritten first and judged by the drive
// afterwards, so "e" returns as "E:" even though it fails, and ":" turns into "::".
TEST_F(DriveQueries, CheckDriveNormalisesAndAsksTheDrive) {
    struct Case {
        const char* input;
        const char* after;
        int result;
    } cases[] = {
        {"  c:  ", "C:", 0},
        {"c", "C:", 0},
        {"C:", "C:", 0},
        {"d:", "D:", 2823},
        {"e", "E:", 2824},
        {"c :", "c :", 2819},
        {"C:\\", "C:\\", 2819},
        {"CD", "CD", 2819},
        {"1:", "1:", 2824},
        {":", "::", 2824},
        {"", "", 2824},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string spec = c.input;
        EXPECT_EQ(check_drive(fake.machine, spec), c.result);
        EXPECT_EQ(spec, c.after);
    }
}

TEST_F(DriveQueries, ByteCountsAreZeroOnFailureAndInvalidLettersAreNotAsked) {
    struct Case {
        const char* spec;
        int result;
        bool asked;
    } cases[] = {
        {"c", 0, true}, {"C:", 0, true}, {"D:", 2823, false}, {"E:", 2824, false},
        {"1:", 2824, false}, {"", 2824, false}, {"\xc3:", 2824, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // Reset for each case, since the counter belongs to the fixture and would otherwise carry
        // over from a valid drive to the next refused one.
        space_queries = 0;
        // A start value other than 0 shows that a failing call really stores 0 and doesn't just
        // leave the variable alone.
        std::uint32_t free_bytes = 12345;
        std::uint32_t total_bytes = 12345;
        EXPECT_EQ(drive_free_bytes(fake.machine, c.spec, &free_bytes), c.result);
        EXPECT_EQ(drive_total_bytes(fake.machine, c.spec, &total_bytes), c.result);
        // One check covers both calls above: a refused drive must cause no space query in either
        // of them.
        EXPECT_EQ(space_queries > 0, c.asked);
        if (c.result == 0) {
            EXPECT_GT(total_bytes, 0u);
            EXPECT_LE(free_bytes, total_bytes);
        } else {
            EXPECT_EQ(free_bytes, 0u);
            EXPECT_EQ(total_bytes, 0u);
        }
    }
}

// Drive numbers count from A: as 1, so 3 is the folder C:, 5 the unmapped E: and 6 the two-volume
// F:. A host that can't tell (-1) counts as fixed for a mapped drive, while -1 as the result is
// kept for numbers that name no mapped drive. F: is removable although the host says 0, because it
// has several volumes.
TEST_F(DriveQueries, RemovableMedia) {
    int media_queries = 0;
    int media_answer = 0;
    // Captures locals by reference, so this callback may be called only while the test body runs.
    fake.host.removable_media = [&](const std::string&) {
        ++media_queries;
        return media_answer;
    };
    testing::map_drive(fake.machine, 'F', {tmp.make_dir("f1"), tmp.make_dir("f2")});
    struct Case {
        const char* label;
        int drive_number;
        int host_says;
        int expected;
    } cases[] = {
        {"A: unmapped, never asked", 1, 0, 1},
        {"B: unmapped, never asked", 2, 0, 1},
        {"fixed disk", 3, 0, 0},
        {"removable by the host", 3, 1, 1},
        {"host cannot tell", 3, -1, 0},
        {"diskette set", 6, 0, 1},
        {"no such drive", 5, 1, -1},
        {"number 0", 0, 1, -1},
        {"beyond Z:", 27, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        media_answer = c.host_says;
        media_queries = 0;
        EXPECT_EQ(drive_is_removable(fake.machine, c.drive_number), c.expected);
        // The result 1 alone would not show that A: and B: are decided without the host; the count
        // does.
        if (c.drive_number < 3) {
            EXPECT_EQ(media_queries, 0);
        }
    }
    // With the host answering "fixed" throughout, the same rules are reached through a letter:
    // either case, with or without the colon, and -1 for an empty spec.
    media_answer = 0;
    EXPECT_EQ(spec_is_removable(fake.machine, "a:"), 1);
    EXPECT_EQ(spec_is_removable(fake.machine, "c"), 0);
    EXPECT_EQ(spec_is_removable(fake.machine, "f:"), 1);
    EXPECT_EQ(spec_is_removable(fake.machine, "E:"), -1);
    EXPECT_EQ(spec_is_removable(fake.machine, ""), -1);
}

TEST(MachineMode, FollowsTheHostSettingAndVersionAgrees) {
    struct Case {
        int mode;
        std::uint16_t version;
    } cases[] = {{0, 0x0400}, {1, 0x0A14}, {2, 0x0A14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto fake = testing::make_fake_host();
        // A new host is made for each mode, and the mode is set straight from its number, which
        // mode_number must give back below.
        fake.machine.mode = static_cast<MachineMode>(c.mode);
        EXPECT_EQ(mode_number(machine_mode(fake.machine)), c.mode);
        EXPECT_EQ(os_version(fake.machine), c.version);
        // The mode rule: protected mode, else version 10 or more is the DOS box.
        int derived = c.mode == 1 ? 1 : (static_cast<std::int16_t>(os_version(fake.machine)) >= 0x0A00 ? 2 : 0);
        // 0x0A14 is 2580, not below 0x0A00 (2560), so mode 2 is found; 0x0400 is 1024 and gives 0.
        // Mode 1 has to be tested first, as its version equals that of mode 2.
        EXPECT_EQ(derived, c.mode);
    }
}

// "Drive X: is not valid" with KOR_DRIVES unset gets one hint line on
// standard error, by the rule of every hint: shown on a terminal, forced
// either way by KOR_HINTS; standard output stays exactly the message.
TEST(DriveHint, OnlyForNotValidWithoutADriveMap) {
    struct Case {
        bool drives_unset;
        int id;
        const char* hints;  // KOR_HINTS, nullptr unset
        bool err_terminal;
        bool hint;
    } cases[] = {
        {true, 2824, "1", false, true},     {true, 2824, nullptr, true, true}, {true, 2824, nullptr, false, false},
        {true, 2824, "0", true, false},     {false, 2824, "1", false, false},  {true, 2823, "1", false, false},
        {true, 2819, "1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " KOR_HINTS=" << (c.hints ? c.hints : "unset") << " terminal "
                                          << c.err_terminal);
        auto fake = testing::make_fake_host();
        fake.machine.drives.from_working_dir = c.drives_unset;
        fake.host.err_is_terminal = c.err_terminal;
        // With nullptr the variable stays unset, and err_is_terminal decides; "1" and "0" must win
        // over it.
        if (c.hints != nullptr) fake.console->env["KOR_HINTS"] = c.hints;
        msg_line(fake.with(catalogue_a()), c.id, {"A:"});
        // Checked for every case, hint or not: the hint must not leak into standard output.
        EXPECT_EQ(fake.console->out, format_message(catalogue_a(), c.id, {"A:"}) + "\n");
        if (c.hint) {
            EXPECT_EQ(fake.console->err, drive_hint(fake.machine, c.id));
            // The first line feed is also the last character, so the hint is exactly one line.
            EXPECT_EQ(fake.console->err.find('\n'), fake.console->err.size() - 1) << "one line";
            EXPECT_NE(fake.console->err.find("KOR_DRIVES"), std::string::npos);
        } else {
            EXPECT_EQ(fake.console->err, "");
        }
    }
}

}  // namespace
}  // namespace kor
