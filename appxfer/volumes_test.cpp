/*
 * Checks the handling of diskette sets at two levels. The fixture tests call the volume functions
 * directly on a fake host, with a RunState filled in by hand and a drive whose current medium can
 * be read and set. The later tests lay out one folder per diskette, run the built program with
 * keys on a pipe, and compare its whole transcript and the files it leaves. At both levels one key
 * answers one request and brings the next folder into the drive, so the length of the input has to
 * match the number of requests expected.
 */
#include "appxfer/volumes.h"

#include <gtest/gtest.h>

#include "appxfer/testing/transfer_machine.h"
#include "tests/support/fake_host.h"

namespace kor::appxfer {
namespace {

using kor::testing::ListSpec;
using testing::copy_line;
using testing::entries_of;
using testing::host_file;
using testing::list_bill;
using testing::Machine;
using testing::request_lines;
using testing::timer_line;
using testing::transcript;

using Names = std::vector<std::string>;

// --- the marker and the end of a set, on the fake host ------------------------

struct Volumes : ::testing::Test {
    kor::testing::TempDir tmp;
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    RunState state;

    void SetUp() override {
        // d1 is medium 0 and d2 medium 1 of the same drive. Source and target directories are both
        // on A:, so with the first medium in, both are found below d1.
        kor::testing::map_drive(fake.machine, 'A', {tmp.make_dir("d1"), tmp.make_dir("d2")});
        state.console = fake.with(catalogue_a());
        state.source_drive = "A:";
        state.source_dir = "A:\\MYAPP.!ap";
        state.target_dir = "A:\\COPY.!ap";
    }
    // A reference to the live buffer, so it shows what was written up to the moment it is read.
    const std::string& out() const { return fake.console->out; }
};

// The rows follow from two steps: at most 7 characters of the first line are read, then the last
// one read is dropped. "12345678" is read as "1234567" and compared as 123456; a lone "2" loses
// its only digit, so the message names no number.
TEST_F(Volumes, MarkerReadsItsFirstLineLessItsLastCharacter) {
    const struct {
        const char* label;
        const char* bytes;  // nullptr: no marker
        int expected;
        MarkerCheck result;
        const char* out;
    } cases[] = {
        {"CR LF", "1\r\n", 1, MarkerCheck::matches, ""},
        {"LF", "2\nmore\n", 2, MarkerCheck::matches, ""},
        {"blanks and a sign", " +3x\n", 3, MarkerCheck::matches, ""},
        {"another number", "3\r\n", 2, MarkerCheck::wrong_volume, "\nQ625  Diskette 3 is not the correct volume.\n"},
        {"no line end: the digit is what goes", "2", 2, MarkerCheck::wrong_volume, "\nQ625  Diskette  is not the correct volume.\n"},
        {"long line: seven characters read", "12345678\n", 123456, MarkerCheck::matches, ""},
        {"empty", "", 1, MarkerCheck::wrong_volume, "\nQ625  Diskette  is not the correct volume.\n"},
        {"Ctrl-Z ends the text", "4\n\x1a", 4, MarkerCheck::matches, ""},
        {"missing", nullptr, 1, MarkerCheck::unreadable, "Q624  Unable to open volume marker file A:\\MYAPP.!ap\\volume.\n"},
    };
    for (const auto& c : cases) {
        // Takes away the marker of the case before, without which the missing case would find one.
        // On the first pass there is nothing to remove, which is no error.
        std::filesystem::remove(tmp.path + "/d1/MYAPP.!ap/volume");
        // Made even when no marker follows, so the missing case fails for want of the file and not
        // of its directory.
        tmp.make_dir("d1/MYAPP.!ap");
        if (c.bytes) tmp.write_file("d1/MYAPP.!ap/volume", c.bytes);
        fake.console->out.clear();
        EXPECT_EQ(check_volume_marker(state, state.source_dir, c.expected), c.result) << c.label;
        EXPECT_EQ(out(), c.out) << c.label;
    }
    // A sign counts as part of the number, and text that does not begin with one gives 0, which is
    // why the empty marker above does not match 1.
    EXPECT_EQ(volume_number_of("-7"), -7);
    EXPECT_EQ(volume_number_of("x1"), 0);
}

// A fixed disk has no second volume: without "last" the set still ends, and
// last_file is not appended to its own copy again.
TEST_F(Volumes, AFixedSourceEndsItsSetAtOnce) {
    tmp.write_file("d1/MYAPP.!ap/CASTLE._ST", "castle");
    // The copy already equals its source, so a wrong append would show as "castlecastle".
    tmp.write_file("d1/COPY.!ap/CASTLE._ST", "castle");
    state.last_file = "A:\\MYAPP.!ap\\CASTLE._ST";
    // This alone ends the set: there is neither a "last" nor a volume marker on d1, so going on
    // would ring the bell and ask for a diskette.
    state.source_removable = 0;
    EXPECT_EQ(finish_volume_set(state), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(fake.console->bells, 0);
    EXPECT_EQ(host_file(tmp.path + "/d1/COPY.!ap/CASTLE._ST"), "castle");
}

TEST_F(Volumes, EscapeOrEndOfInputCancelsARequest) {
    // The first input is the Escape key; the empty one makes the wait meet the end of input.
    for (const char* input : {"\x1b", ""}) {
        fake.console->input = input;
        fake.console->input_pos = 0;
        fake.console->out.clear();
        // next_source_volume counts up before it asks, even if the user then cancels; without this
        // reset the second round would ask for diskette 3.
        state.volume_number = 1;
        EXPECT_EQ(next_source_volume(state), 1);
        EXPECT_EQ(out(), request_lines(2) + "\nKOR save terminated.\n");
        EXPECT_EQ(fake.machine.drives.drives[0].current, 0u) << "the medium changes only after a key";
    }
}

TEST_F(Volumes, KeysTypedAheadDoNotAnswerARequest) {
    tmp.write_file("d2/MYAPP.!ap/volume", "2\n");
    // 27 is Escape: if it were not discarded before the request is shown, it would cancel the
    // request. Only the "k" in the input may answer.
    fake.console->typed_ahead = {27, 'x'};
    fake.console->input = "k";
    EXPECT_EQ(next_source_volume(state), 0);
    EXPECT_EQ(out(), request_lines(2));
    // The bell rings once for a volume, before the loop that repeats the request.
    EXPECT_EQ(fake.console->bells, 1);
    EXPECT_EQ(fake.machine.drives.drives[0].current, 1u);
}

// A lookup that fails is no answer: neither a missing continuation (the
// joined file would end short without a word) nor a missing end marker.
TEST_F(Volumes, ALookupThatFailsStopsWithItsMessage) {
    // Covers the three lookups that can go wrong on d2. Error 32 must come out as a failure with
    // its message; taken for "no such file", it would lead to a skipped join or a request for one
    // more diskette.
    const std::string d2 = tmp.make_dir("d2/MYAPP.!ap");
    tmp.write_file("d2/MYAPP.!ap/volume", "2\n");
    tmp.write_file("d2/MYAPP.!ap/HUGE._ST", "huge-2");
    tmp.write_file("d1/COPY.!ap/HUGE._ST", "huge-1/");
    // A fixed source would return early from both functions, before any of these lookups.
    state.source_removable = 1;
    const struct {
        const char* label;
        const char* failing;  // the entry of d2 whose lookup fails
        bool at_end;          // finish_volume_set rather than a search
    } cases[] = {
        {"the continued file", "HUGE._ST", false},
        {"the file looked for", "NEXT._ST", false},
        {"the end marker", "last", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one drive and one console, so the medium, the volume number, the output
        // and the input position all go back to the start.
        fake.machine.drives.drives[0].current = 0;
        state.volume_number = 1;
        fake.console->out.clear();
        fake.console->input = "k";
        fake.console->input_pos = 0;
        // Only the continued file's case has one to join.
        state.last_file = c.failing == std::string("HUGE._ST") ? "A:\\MYAPP.!ap\\HUGE._ST" : "";
        // Kept to be put back after the case; otherwise the next case would wrap this one's
        // failure and fail on both names.
        auto real_stat = fake.host.stat_at;
        const std::string failing = c.failing;
        // Fails one name, and only while d2 is in the drive. The other lookups go to the real
        // function, so the search gets as far as the lookup under test.
        fake.host.stat_at = [this, real_stat, failing](int dir, const std::string& name, HostStat* st) {
            const bool on_d2 = fake.machine.drives.drives[0].current == 1;
            return on_d2 && name == failing ? 32 : real_stat(dir, name, st);
        };
        if (c.at_end) {
            // finish_volume_set looks for "last" before it asks for anything, so d2 must already
            // be in place; the output is then the error line alone, with no request.
            fake.machine.drives.drives[0].current = 1;  // already on the last diskette read
            state.volume_number = 2;
            EXPECT_EQ(finish_volume_set(state), 1);
            EXPECT_EQ(out(), "Q32  Data cyclic redundancy error occured\n");
        } else {
            // With HUGE as last_file its lookup fails first and NEXT is not reached; with
            // last_file empty the join is skipped and the lookup of NEXT fails.
            std::string path = "A:\\MYAPP.!ap\\NEXT._ST";
            EXPECT_EQ(find_on_next_volume(state, path), VolumeSearch::failed);
            // The error line is 42 characters long with its line end; what stands before it is the
            // request for diskette 2.
            EXPECT_EQ(out().substr(out().size() - 42), "Q32  Data cyclic redundancy error occured\n");
        }
        EXPECT_EQ(host_file(tmp.path + "/d1/COPY.!ap/HUGE._ST"), "huge-1/") << "nothing joined on a guess";
        fake.host.stat_at = real_stat;
    }
}

// --- whole transfers from diskette sets ------------------------------------------

// Four diskettes: HUGE runs from diskette 1 over 2 to 3, and LONG from 3 to 4,
// which holds the end marker. TAIL is on diskette 3 only.
TEST(DisketteSet, JoinsContinuedFilesInSetOrder) {
    Machine m(4);
    const std::string app = "MYAPP.!ap/";
    Machine::put(m.a[0], app + "volume", "1\r\n");
    // TAIL comes after HUGE in the list but is only on diskette 3, so the search for it is what
    // leads through diskettes 2 and 3 and joins the parts of HUGE on the way.
    Machine::put(m.a[0], app + "MYAPP._bm",
                 list_bill({{"F", "STORY", "INTRO"}, {"F", "STORY", "HUGE"}, {"F", "IMAGE", "TAIL"},
                            {"F", "STORY", "LONG"}})
                     .bytes);
    Machine::put(m.a[0], app + "INTRO._ST", "intro");
    Machine::put(m.a[0], app + "HUGE._ST", "huge-1/");
    Machine::put(m.a[1], app + "volume", "2\r\n");
    Machine::put(m.a[1], app + "HUGE._ST", "huge-2/");
    Machine::put(m.a[2], app + "volume", "3\r\n");
    Machine::put(m.a[2], app + "HUGE._ST", "huge-3");
    Machine::put(m.a[2], app + "TAIL._IM", "tail");
    Machine::put(m.a[2], app + "LONG._ST", "long-1/");
    Machine::put(m.a[3], app + "volume", "4\r\n");
    Machine::put(m.a[3], app + "LONG._ST", "long-2");
    // Empty, since only the presence of the end marker is looked up.
    Machine::put(m.a[3], app + "last", "");
    // Only the first parts get a fixed stamp; the later ones keep the time they were written, so a
    // stamp taken from them would show.
    kor::testing::set_host_mtime(m.a[0] + "/" + app + "HUGE._ST", 600000000);
    kor::testing::set_host_mtime(m.a[2] + "/" + app + "LONG._ST", 610000000);

    // Three keys for three requests: diskettes 2, 3 and 4.
    kor::testing::RunResult r = m.run({"A:MYAPP", "C:NEWAPP"}, "abc");

    const std::string to = "C:\\NEWAPP.!ap";
    auto copy = [&](const char* name) { return copy_line(std::string("A:\\MYAPP.!ap\\") + name, to); };
    // Each joined part shows the copy line again, hence HUGE three times. LONG is the last file
    // listed, so its second part is fetched by finish_volume_set, which finds no "last" on
    // diskette 3 and asks for 4.
    EXPECT_EQ(transcript(r.out), copy("MYAPP._bm") + copy("INTRO._ST") + copy("HUGE._ST") + request_lines(2) +
                                     copy("HUGE._ST") + request_lines(3) + copy("HUGE._ST") + copy("TAIL._IM") +
                                     copy("LONG._ST") + request_lines(4) + copy("LONG._ST") + timer_line);
    // The status is 1 after this complete transfer as it is after the stopped ones below, so the
    // transcript and the files have to tell them apart.
    EXPECT_EQ(r.status, 1);
    const std::string target = m.c + "/NEWAPP.!ap";
    // The markers "volume" and "last" stay behind, and the bill takes the new application's name.
    EXPECT_EQ(entries_of(target), (Names{"HUGE._ST", "INTRO._ST", "LONG._ST", "NEWAPP._bm", "TAIL._IM"}));
    EXPECT_EQ(host_file(target + "/HUGE._ST"), "huge-1/huge-2/huge-3");
    EXPECT_EQ(host_file(target + "/LONG._ST"), "long-1/long-2");
    EXPECT_EQ(kor::testing::host_mtime(target + "/HUGE._ST"), 600000000) << "a joined file keeps its first part's stamp";
    EXPECT_EQ(kor::testing::host_mtime(target + "/LONG._ST"), 610000000);
}

// Under DOS every file goes through korcmd, a program of its own: after
// the media change it must copy from the diskette now in A:, not from the
// first of the set.
TEST(DisketteSet, TheCommandProcessorCopiesFromTheDisketteNowInTheDrive) {
    Machine m(3);
    const std::string app = "MYAPP.!ap/";
    Machine::put(m.a[0], app + "volume", "1\r\n");
    Machine::put(m.a[0], app + "MYAPP._bm",
                 list_bill({{"F", "STORY", "INTRO"}, {"F", "STORY", "HUGE"}, {"F", "IMAGE", "TAIL"}}).bytes);
    Machine::put(m.a[0], app + "INTRO._ST", "intro");
    Machine::put(m.a[0], app + "HUGE._ST", "huge-1/");
    Machine::put(m.a[1], app + "volume", "2\r\n");
    Machine::put(m.a[1], app + "HUGE._ST", "huge-2/");
    Machine::put(m.a[2], app + "volume", "3\r\n");
    Machine::put(m.a[2], app + "HUGE._ST", "huge-3");
    Machine::put(m.a[2], app + "TAIL._IM", "tail on 3");
    Machine::put(m.a[2], app + "last", "");

    // The last argument sets KOR_MACHINE_MODE to "0" instead of the default "1"; the two keys
    // bring in diskettes 2 and 3.
    kor::testing::RunResult r = m.run({"A:MYAPP", "C:NEWAPP"}, "ab", "0");

    const std::string to = "C:\\NEWAPP.!ap";
    auto copy = [&](const char* name) { return copy_line(std::string("A:\\MYAPP.!ap\\") + name, to); };
    EXPECT_EQ(transcript(r.out), copy("MYAPP._bm") + copy("INTRO._ST") + copy("HUGE._ST") + request_lines(2) +
                                     copy("HUGE._ST") + request_lines(3) + copy("HUGE._ST") + copy("TAIL._IM") +
                                     timer_line);
    const std::string target = m.c + "/NEWAPP.!ap";
    EXPECT_EQ(entries_of(target), (Names{"HUGE._ST", "INTRO._ST", "NEWAPP._bm", "TAIL._IM"}));
    // Copying from the first diskette each time would give "huge-1/huge-1/huge-1/", and TAIL,
    // which is on the third only, would not be found at all.
    EXPECT_EQ(host_file(target + "/HUGE._ST"), "huge-1/huge-2/huge-3");
    EXPECT_EQ(host_file(target + "/TAIL._IM"), "tail on 3");
}

// The diskettes stand in the drive in the order d1, d3, d2: asked for 2, the
// user first puts in 3.
TEST(DisketteSet, AWrongDisketteIsAskedForAgain) {
    Machine m(3);
    const std::string app = "MYAPP.!ap/";
    Machine::put(m.a[0], app + "volume", "1\r\n");
    // Neither listed file is on the first diskette, so the first search already asks for volume 2.
    Machine::put(m.a[0], app + "MYAPP._bm", list_bill({{"F", "STORY", "NEXT"}, {"F", "STORY", "EMPTY"}}).bytes);
    Machine::put(m.a[1], app + "volume", "3\r\n");
    Machine::put(m.a[2], app + "volume", "2\r\n");
    Machine::put(m.a[2], app + "NEXT._ST", "next");
    Machine::put(m.a[2], app + "EMPTY._ST", "");
    Machine::put(m.a[2], app + "last", "");

    // "x" brings in the folder marked 3, "y" the one marked 2. Both requests name diskette 2,
    // because the number is counted up once, before the loop.
    kor::testing::RunResult r = m.run({"A:MYAPP", "C:"}, "xy");

    const std::string to = "C:\\MYAPP.!ap";
    EXPECT_EQ(transcript(r.out),
              copy_line("A:\\MYAPP.!ap\\MYAPP._bm", to) + request_lines(2) +
                  "\nQ625  Diskette 3 is not the correct volume.\n" + request_lines(2) +
                  copy_line("A:\\MYAPP.!ap\\NEXT._ST", to) +
                  "Q620  File A:\\MYAPP.!ap\\EMPTY._ST is in application list but does not exist\n"
                  "Q611  1 files were not found\n" +
                  timer_line)
        << "an empty file on a diskette is counted";
    EXPECT_EQ(r.status, 1);
}

// The first volume is checked before anything is copied, a further diskette
// when it comes; a cancel at a request stops the transfer.
TEST(DisketteSet, MarkersAndCancelsStopTheTransfer) {
    const struct {
        const char* label;
        const char* first_marker;   // nullptr: none
        const char* second_marker;  // on the second diskette; nullptr: none
        const char* input;
        // A string rather than a plain pointer, as the rows are put together from the line
        // helpers. Each ends with the running time, which is shown for a stopped transfer too.
        std::string out;
    } cases[] = {
        {"no marker on the first", nullptr, "2\n", "x",
         "Q624  Unable to open volume marker file A:\\MYAPP.!ap\\volume.\n" + timer_line},
        {"the first is volume 2", "2\n", "2\n", "x", "\nQ625  Diskette 2 is not the correct volume.\n" + timer_line},
        {"no marker on the second", "1\n", nullptr, "x",
         copy_line("A:\\MYAPP.!ap\\MYAPP._bm", "C:\\MYAPP.!ap") + request_lines(2) +
             "Q624  Unable to open volume marker file A:\\MYAPP.!ap\\volume.\n" + timer_line},
        {"Escape", "1\n", "2\n", "\x1b",
         copy_line("A:\\MYAPP.!ap\\MYAPP._bm", "C:\\MYAPP.!ap") + request_lines(2) + "\nKOR save terminated.\n" +
             timer_line},
        {"end of input", "1\n", "2\n", "",
         copy_line("A:\\MYAPP.!ap\\MYAPP._bm", "C:\\MYAPP.!ap") + request_lines(2) + "\nKOR save terminated.\n" +
             timer_line},
    };
    for (const auto& c : cases) {
        // A new machine for each case, so the drive starts at the first diskette and C: holds
        // nothing from the case before.
        Machine m(2);
        // The one listed file is on the second diskette, so a run that passes the first marker
        // check has to make a request.
        Machine::put(m.a[0], "MYAPP.!ap/MYAPP._bm", list_bill({{"F", "STORY", "NEXT"}}).bytes);
        if (c.first_marker) Machine::put(m.a[0], "MYAPP.!ap/volume", c.first_marker);
        // Put there even when that diskette has no marker: the file could be copied, so its
        // absence from the target shows that the check stopped the run.
        Machine::put(m.a[1], "MYAPP.!ap/NEXT._ST", "next");
        if (c.second_marker) Machine::put(m.a[1], "MYAPP.!ap/volume", c.second_marker);
        kor::testing::RunResult r = m.run({"A:MYAPP", "C:"}, c.input);
        // In the first two cases no copy line comes before the message, since the marker is
        // checked ahead of the bill; their "x" answers no request.
        EXPECT_EQ(transcript(r.out), c.out) << c.label;
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_FALSE(testing::host_exists(m.c + "/MYAPP.!ap/NEXT._ST")) << c.label;
    }
}

}  // namespace
}  // namespace kor::appxfer
