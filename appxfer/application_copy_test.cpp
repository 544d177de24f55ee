// End to end: the built appxfer transfers applications between temp drives.
#include "appxfer/application_copy.h"

#include <gtest/gtest.h>

#include "appxfer/testing/transfer_machine.h"
#include "bill/bill_format.h"

namespace kor::appxfer {
namespace {

using kor::testing::BillEntry;
using kor::testing::BillSpec;
using kor::testing::ListSpec;
using testing::copy_line;
using testing::entries_of;
using testing::host_exists;
using testing::host_file;
using testing::list_bill;
using testing::Machine;
using testing::timer_line;
using testing::transcript;

using Names = std::vector<std::string>;

// An application MYAPP.!ap below `root` (a drive's host directory) with its
// volume marker, the bill and one file per entry of `files` (name, bytes).
void make_app(const std::string& root, const std::string& bill,
              const std::vector<std::pair<std::string, std::string>>& files, const std::string& bill_name = "MYAPP._bm") {
    Machine::put(root, "MYAPP.!ap/volume", "1\r\n");
    Machine::put(root, "MYAPP.!ap/" + bill_name, bill);
    for (const auto& [name, bytes] : files) Machine::put(root, "MYAPP.!ap/" + name, bytes);
}

// Every kind of the kind table, DOSPGM, and a kind field in lower case.
const std::vector<ListSpec> every_kind = {
    {"F", "story", "CASTLE"},     {"F", "IMAGE", "HALL"},      {"F", "RGBIMAGE", "SKY"},
    {"F", "FONT", "TITLE"},       {"F", "AUDIO", "BELL"},      {"F", "PROFILE", "USER"},
    {"F", "DOSFILE", "READ.TXT"}, {"F", "DOSPGM", "PLAY.EXE"},
};
const std::vector<std::pair<std::string, std::string>> every_kind_files = {
    {"CASTLE._ST", "castle story"}, {"HALL._IM", "hall image"}, {"SKY._ID", "sky rgb"},
    {"TITLE._FN", "title font"},    {"BELL._AU", "bell audio"}, {"BELL._AD", "bell audio data"},
    {"USER._UP", "user profile"},   {"READ.TXT", "read me"},    {"PLAY.EXE", "program"},
};

// The bill's own path and its locator as a rewritten target bill records them.
std::pair<std::string, std::string> recorded_place(const std::string& bytes, std::size_t path_table_offset) {
    std::string own(bytes.c_str() + bill::header_layout::own_path);
    std::string locator(bytes.c_str() + path_table_offset + bill::path_table_layout::header_size);
    return {own, locator};
}

TEST(ApplicationCopy, HardDiskToDisketteUnderANewName) {
    Machine m;
    kor::testing::BuiltBill bill = list_bill(every_kind);
    make_app(m.c, bill.bytes, every_kind_files);
    kor::testing::set_host_mtime(m.c + "/MYAPP.!ap/CASTLE._ST", 700000000);

    kor::testing::RunResult r = m.run({"C:MYAPP", "A:NEWAPP"});

    const std::string to = "A:\\NEWAPP.!ap";
    std::string expected = copy_line("C:\\MYAPP.!ap\\MYAPP._bm", to);
    for (const char* name : {"CASTLE._ST", "HALL._IM", "SKY._ID", "TITLE._FN", "BELL._AU", "BELL._AD", "USER._UP",
                             "READ.TXT", "PLAY.EXE"}) {
        expected += copy_line(std::string("C:\\MYAPP.!ap\\") + name, to);
    }
    EXPECT_EQ(transcript(r.out), expected + timer_line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");

    const std::string target = m.a[0] + "/NEWAPP.!ap";
    EXPECT_EQ(entries_of(target), (Names{"BELL._AD", "BELL._AU", "CASTLE._ST", "HALL._IM", "NEWAPP._bm", "PLAY.EXE",
                                         "READ.TXT", "SKY._ID", "TITLE._FN", "USER._UP"}));
    for (const auto& [name, bytes] : every_kind_files) EXPECT_EQ(host_file(target + "/" + name), bytes) << name;
    EXPECT_EQ(kor::testing::host_mtime(target + "/CASTLE._ST"), 700000000);
    // Only the application directory is left in the diskette's root: the
    // temporary bill A:\NEWAPP.! is gone.
    EXPECT_EQ(entries_of(m.a[0]), Names{"NEWAPP.!ap"});
    const std::string rewritten = host_file(target + "/NEWAPP._bm");
    ASSERT_EQ(rewritten.size(), bill.bytes.size());
    EXPECT_EQ(recorded_place(rewritten, bill.path_table_offset),
              std::make_pair(std::string("A:\\NEWAPP.!ap\\NEWAPP._bm"), std::string("ANEWAPP.!ap")));
    EXPECT_EQ(host_file(m.c + "/MYAPP.!ap/MYAPP._bm"), bill.bytes) << "the source bill is never changed";
}

TEST(ApplicationCopy, ListedFilesByFlagKindRepetitionAndSize) {
    Machine m;
    make_app(m.c,
             list_bill({{"F", "STORY", "CASTLE"},
                        {"F", "STORY", "CASTLE"},   // the same file again at once: handled once
                        {"F", "IMAGE", "HALL"},
                        {"F", "STORY", "CASTLE X"},  // the name ends at its first blank; copied again
                        {"f", "STORY", "LOWER"},     // not a member
                        {"F", "MOVIE", "HALL"},      // a kind in no row names nothing
                        {"F", "STORY", "EMPTY"},     // empty: reported, not copied
                        {"F", "STORY", "GONE"},      // missing on a fixed disk: reported, skipped
                        {"F", "DOSFILE", "SUB"},     // a directory has no size: reported as empty
                        {"F", "IMAGE", "HALL"}})
                 .bytes,
             {{"CASTLE._ST", "castle"}, {"HALL._IM", "hall"}, {"LOWER._ST", "lower"}, {"EMPTY._ST", ""},
              {"SUB/INNER.TXT", "inner"}});

    kor::testing::RunResult r = m.run({"C:MYAPP", "A:"});

    const std::string to = "A:\\MYAPP.!ap";
    EXPECT_EQ(transcript(r.out),
              copy_line("C:\\MYAPP.!ap\\MYAPP._bm", to) + copy_line("C:\\MYAPP.!ap\\CASTLE._ST", to) +
                  copy_line("C:\\MYAPP.!ap\\HALL._IM", to) + copy_line("C:\\MYAPP.!ap\\CASTLE._ST", to) +
                  "Q620  File C:\\MYAPP.!ap\\EMPTY._ST is in application list but does not exist\n"
                  "Q620  File C:\\MYAPP.!ap\\GONE._ST is in application list but does not exist\n"
                  "Q620  File C:\\MYAPP.!ap\\SUB is in application list but does not exist\n" +
                  copy_line("C:\\MYAPP.!ap\\HALL._IM", to) + timer_line)
        << "a fixed disk counts neither the empty nor the missing file";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(entries_of(m.a[0] + "/MYAPP.!ap"), (Names{"CASTLE._ST", "HALL._IM", "MYAPP._bm"}));
}

TEST(ApplicationCopy, SavedFormsAreFoundAndKept) {
    Machine m;
    make_app(m.c, list_bill({{"F", "STORY", "CASTLE"}, {"F", "STORY", "CASTLE"}, {"F", "IMAGE", "HALL"}}).bytes,
             {{"CASTLE.!ST", "saved castle"}, {"HALL._IM", "hall"}}, "MYAPP.!bm");

    kor::testing::RunResult r = m.run({"C:MYAPP", "A:NEWAPP"});

    const std::string to = "A:\\NEWAPP.!ap";
    EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP.!bm", to) +
                                     copy_line("C:\\MYAPP.!ap\\CASTLE.!ST", to) +
                                     copy_line("C:\\MYAPP.!ap\\HALL._IM", to) + timer_line);
    EXPECT_EQ(entries_of(m.a[0] + "/NEWAPP.!ap"), (Names{"CASTLE.!ST", "HALL._IM", "NEWAPP.!bm"}));
    EXPECT_EQ(host_file(m.a[0] + "/NEWAPP.!ap/CASTLE.!ST"), "saved castle");
}

TEST(ApplicationCopy, ExistingTargetKeepsIdenticalFilesAndReplacesChangedOnes) {
    Machine m;
    make_app(m.c, list_bill({{"F", "STORY", "SAME"}, {"F", "STORY", "LONGER"}, {"F", "STORY", "OLDER"}}).bytes,
             {{"SAME._ST", "same"}, {"LONGER._ST", "new and longer"}, {"OLDER._ST", "time"}});
    for (const char* name : {"SAME._ST", "LONGER._ST", "OLDER._ST"}) {
        kor::testing::set_host_mtime(m.c + "/MYAPP.!ap/" + name, 800000000);
    }
    const std::string target = m.a[0] + "/MYAPP.!ap";
    Machine::put(target, "SAME._ST", "same");
    Machine::put(target, "LONGER._ST", "old");
    Machine::put(target, "OLDER._ST", "time");
    kor::testing::set_host_mtime(target + "/SAME._ST", 800000000);
    kor::testing::set_host_mtime(target + "/LONGER._ST", 800000000);
    kor::testing::set_host_mtime(target + "/OLDER._ST", 800000002);

    kor::testing::RunResult r = m.run({"C:MYAPP", "A:"});

    const std::string to = "A:\\MYAPP.!ap";
    EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP._bm", to) +
                                     copy_line("C:\\MYAPP.!ap\\LONGER._ST", to) +
                                     copy_line("C:\\MYAPP.!ap\\OLDER._ST", to) + timer_line);
    EXPECT_EQ(host_file(target + "/LONGER._ST"), "new and longer");
    EXPECT_EQ(kor::testing::host_mtime(target + "/OLDER._ST"), 800000000);
}

// A bill from a diskette names files by relative names; none of these may
// reach a file outside the application directory, whose copies must never
// appear in the target. Nothing is counted and no diskette is asked for
// (a request would read the empty input as a cancel).
TEST(ApplicationCopy, NamesLeadingOutOfTheApplicationAreNotLookedFor) {
    Machine m;
    make_app(m.a[0],
             list_bill({{"F", "STORY", "..\\OUTSIDE"},
                        {"F", "STORY", "\\OUTSIDE"},
                        {"F", "STORY", "/OUTSIDE"},
                        {"F", "STORY", "A:OUTSIDE"},
                        {"F", "STORY", "SUB\\..\\..\\OUTSIDE"},
                        {"F", "DOSPGM", "../OUTSIDE._ST"},
                        {"F", "STORY", "INSIDE"}})
                 .bytes,
             {{"INSIDE._ST", "inside"}, {"SUB/keep", "x"}});
    Machine::put(m.a[0], "OUTSIDE._ST", "secret");
    Machine::put(m.a[0], "MYAPP.!ap/last", "");

    kor::testing::RunResult r = m.run({"A:MYAPP", "C:COPY"});

    const std::string to = "C:\\COPY.!ap";
    auto refused = [](const std::string& path) {
        return "Q620  File " + path + " is in application list but does not exist\n";
    };
    EXPECT_EQ(transcript(r.out), copy_line("A:\\MYAPP.!ap\\MYAPP._bm", to) + refused("A:\\MYAPP.!ap\\..\\OUTSIDE._ST") +
                                     refused("A:\\MYAPP.!ap\\\\OUTSIDE._ST") + refused("A:\\MYAPP.!ap\\/OUTSIDE._ST") +
                                     refused("A:\\MYAPP.!ap\\A:OUTSIDE._ST") +
                                     refused("A:\\MYAPP.!ap\\SUB\\..\\..\\OUTSIDE._ST") +
                                     refused("A:\\MYAPP.!ap\\../OUTSIDE._ST") +
                                     copy_line("A:\\MYAPP.!ap\\INSIDE._ST", to) + timer_line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(entries_of(m.c + "/COPY.!ap"), (Names{"COPY._bm", "INSIDE._ST"}));
}

TEST(ApplicationCopy, AnUnderscoreApplicationWithoutExtensionRecordsItsPlace) {
    Machine m;
    kor::testing::BuiltBill bill = list_bill({{"F", "STORY", "CASTLE"}});
    make_app(m.c, bill.bytes, {{"CASTLE._ST", "castle"}});

    kor::testing::RunResult r = m.run({"C:MYAPP", "A:_SYS"});

    EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP._bm", "A:\\_SYS") +
                                     copy_line("C:\\MYAPP.!ap\\CASTLE._ST", "A:\\_SYS") + timer_line);
    EXPECT_EQ(recorded_place(host_file(m.a[0] + "/_SYS/_SYS._bm"), bill.path_table_offset),
              std::make_pair(std::string("A:\\_SYS\\_SYS._bm"), std::string("A_SYS")));
    EXPECT_EQ(entries_of(m.a[0]), Names{"_SYS"});
}

// A target whose locator does not fit its bill's path table is abandoned:
// the temporary bill and the target's VOLUME marker go; the target's other
// files stay.
TEST(ApplicationCopy, ALocatorThatDoesNotFitAbandonsTheTarget) {
    BillSpec spec;
    spec.own_path = "C:\\MYAPP.!ap\\MYAPP._bm";
    spec.visuals.push_back({"APLL   ", {{"F", "STORY", "CASTLE"}}, std::nullopt});
    spec.path_table.strings = {"CMY"};
    spec.path_table.capacity = 4;  // full: every longer locator overflows
    const std::string bill = kor::testing::build_bill(spec).bytes;
    const struct {
        const char* label;
        const char* target;     // as typed
        const char* directory;  // the target directory, below A:
        const char* planted;    // a file of the target's own, kept
    } cases[] = {
        {"a longer name", "A:NEWAPPXY", "NEWAPPXY.!ap", ""},
        {"a longer name, a file of its own", "A:NEWAPPXY", "NEWAPPXY.!ap", "KEEP._ST"},
        {"an underscore name without extension", "A:_SYSTEMS", "_SYSTEMS", ""},
    };
    for (const auto& c : cases) {
        Machine m;
        make_app(m.c, bill, {{"CASTLE._ST", "castle"}});
        Machine::put(m.a[0], std::string(c.directory) + "/VOLUME", "1\r\n");
        if (*c.planted) Machine::put(m.a[0], std::string(c.directory) + "/" + c.planted, "k");
        kor::testing::RunResult r = m.run({"C:MYAPP", c.target});
        const std::string dir = std::string("A:\\") + c.directory;
        EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP._bm", dir) + "Target path " + dir +
                                         " is to long save/restore failed.\n")
            << c.label;
        EXPECT_EQ(r.status, 1) << c.label;
        const std::string target = m.a[0] + "/" + c.directory;
        EXPECT_FALSE(host_exists(target + "/VOLUME")) << c.label;
        if (*c.planted) {
            EXPECT_TRUE(host_exists(target + "/" + c.planted)) << c.label;
        }
        EXPECT_FALSE(host_exists(m.a[0] + "/" + (std::string(c.directory).substr(0, std::string(c.directory).find('.')) + ".!")))
            << c.label << ": the temporary bill stayed behind";
    }
}

TEST(ApplicationCopy, TemporaryBillName) {
    const struct {
        const char* target_dir;
        const char* temp;
    } cases[] = {
        {"A:\\MYAPP.!ap", "A:\\MYAPP.!"},
        {"A:\\_SYS.!AP", "A:\\_SYS.!"},
        {"A:\\_SYS", "A:\\_SYS.!"},
        {"A:\\_SYS.", "A:\\_SYS.!"},
    };
    for (const auto& c : cases) EXPECT_EQ(temp_bill_name(c.target_dir), c.temp) << c.target_dir;
}

// Failures stop the transfer with the cause's message and exit status 1; the
// temporary bill never stays behind.
TEST(ApplicationCopy, FailuresStopTheTransfer) {
    BillSpec bad_order;  // the visual after the objects the rewrite reads
    bad_order.visuals.push_back({"APLL   ", {{"F", "STORY", "CASTLE"}, {"F", "STORY", "HALL"}}, std::nullopt});
    bad_order.entries = {{BillEntry::Kind::list_index}, {BillEntry::Kind::path_table}, {BillEntry::Kind::visual, 0}};
    std::string truncated = kor::testing::build_bill(bad_order).bytes;
    truncated.resize(truncated.size() - 20);  // ends inside the second record
    std::string unsigned_bill = list_bill({{"F", "STORY", "CASTLE"}}).bytes;
    unsigned_bill[7] = 'X';
    BillSpec other_visual;
    other_visual.visuals.push_back({"APLL  X", {{"F", "STORY", "CASTLE"}}, std::nullopt});

    const std::string bill_line = copy_line("C:\\MYAPP.!ap\\MYAPP._bm", "A:\\NEWAPP.!ap");
    const struct {
        const char* label;
        std::string bill;
        const char* in_target;  // a directory planted in the target
        std::string out;
        std::string err;
    } cases[] = {
        {"wrong signature", unsigned_bill, "", bill_line + "Q619  Invalid file signature in A:\\NEWAPP.!\n" + timer_line,
         ""},
        {"ends inside a record", truncated, "",
         bill_line + copy_line("C:\\MYAPP.!ap\\CASTLE._ST", "A:\\NEWAPP.!ap") +
             "Q99  INTERNAL: Unexpected end of file\n",
         ""},
        {"not a list visual", kor::testing::build_bill(other_visual).bytes, "", bill_line + timer_line,
         "\nBad visual ID for list\n"},
        // A fatal error inside the rewrite ends the program: the temporary
        // bill goes with it.
        {"ends inside its path table", list_bill({}).bytes.substr(0, list_bill({}).bytes.size() - 1), "",
         bill_line + "Q99  INTERNAL: Unexpected end of file\n", ""},
        {"rename refused", list_bill({}).bytes, "NEWAPP.!ap/NEWAPP._bm/x",
         bill_line + "Q13  Permission denied\n" + timer_line, ""},
        // The current error number: a folder is in the temporary copy's way.
        {"temporary copy refused", list_bill({}).bytes, "NEWAPP.!/x",
         bill_line + "Q13  Permission denied\n" + timer_line, ""},
    };
    for (const auto& c : cases) {
        Machine m;
        make_app(m.c, c.bill, {{"CASTLE._ST", "castle"}, {"HALL._IM", "hall"}});
        if (*c.in_target) Machine::put(m.a[0], c.in_target, "");
        kor::testing::RunResult r = m.run({"C:MYAPP", "A:NEWAPP"});
        EXPECT_EQ(transcript(r.out), c.out) << c.label;
        EXPECT_EQ(r.err, c.err) << c.label;
        EXPECT_EQ(r.status, 1) << c.label;
        if (!std::string(c.in_target).starts_with("NEWAPP.!/")) {
            EXPECT_FALSE(host_exists(m.a[0] + "/NEWAPP.!")) << c.label << ": the temporary bill stayed behind";
        }
    }
}

// The bill was copied and rewritten before the walk: a record that lists it
// must not put the source's bill, not rewritten, over the target's. (Listed
// first, right after the bill's own copy, it is skipped as a repeat anyway.)
TEST(ApplicationCopy, ARecordListingTheBillItselfIsSkipped) {
    const struct {
        const char* label;
        std::vector<ListSpec> records;
        const char* target;
        const char* bill_file;  // the source bill's name
    } cases[] = {
        {"as a program, same target name", {{"F", "STORY", "CASTLE"}, {"F", "DOSPGM", "MYAPP._bm"}}, "A:", "MYAPP._bm"},
        {"as a file, new target name", {{"F", "STORY", "CASTLE"}, {"F", "DOSFILE", "myapp._BM"}}, "A:NEWAPP",
         "MYAPP._bm"},
        {"by another spelling", {{"F", "STORY", "CASTLE"}, {"F", "DOSPGM", ".\\MYAPP._bm"}}, "A:NEWAPP", "MYAPP._bm"},
        {"in its saved form", {{"F", "STORY", "CASTLE"}, {"F", "DOSPGM", "MYAPP._bm"}}, "A:NEWAPP", "MYAPP.!bm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Machine m;
        kor::testing::BuiltBill bill = list_bill(c.records);
        make_app(m.c, bill.bytes, {{"CASTLE._ST", "castle"}}, c.bill_file);
        kor::testing::RunResult r = m.run({"C:MYAPP", c.target});

        const std::string name = std::string(c.target) == "A:" ? "MYAPP" : "NEWAPP";
        const std::string to = "A:\\" + name + ".!ap";
        const std::string bill_name = name + (std::string(c.bill_file).ends_with("_bm") ? "._bm" : ".!bm");
        EXPECT_EQ(transcript(r.out), copy_line(std::string("C:\\MYAPP.!ap\\") + c.bill_file, to) +
                                         copy_line("C:\\MYAPP.!ap\\CASTLE._ST", to) + timer_line);
        const std::string target = m.a[0] + "/" + name + ".!ap";
        EXPECT_EQ(entries_of(target), (Names{"CASTLE._ST", bill_name}));
        EXPECT_EQ(recorded_place(host_file(target + "/" + bill_name), bill.path_table_offset).first,
                  to + "\\" + bill_name)
            << "the bill stays the rewritten one";
    }
}

// Two runs onto one target at once: the first holds the target directory
// while it waits at a diskette request; the second stops at once with 2634
// and touches nothing, and the first completes as if alone.
TEST(ApplicationCopy, ASecondRunOntoTheSameTargetStopsAtOnce) {
    Machine m(2);
    make_app(m.a[0], list_bill({{"F", "STORY", "FIRST"}, {"F", "STORY", "SECOND"}}).bytes, {{"FIRST._ST", "first"}});
    Machine::put(m.a[1], "MYAPP.!ap/volume", "2\r\n");
    Machine::put(m.a[1], "MYAPP.!ap/SECOND._ST", "second");
    Machine::put(m.a[1], "MYAPP.!ap/last", "");
    make_app(m.c, list_bill({{"F", "STORY", "OTHER"}}).bytes, {{"OTHER._ST", "other"}});
    Machine::put(m.c, "MYAPP.!ap/volume", "1\r\n");

    kor::testing::RunningProgram first;
    ASSERT_TRUE(kor::testing::start_program(&first, kor::testing::program_path("appxfer"), {"A:MYAPP", "C:NEWAPP"},
                                            {{"KOR_DRIVES", m.drives()}, {"KOR_MACHINE_MODE", "1"}}, m.c));
    ASSERT_TRUE(kor::testing::wait_for_output(first, "Press any key to continue.")) << first.result.out;

    const struct {
        const char* target;
        const char* shown;  // as the second run spells it
    } seconds[] = {{"C:NEWAPP", "C:\\NEWAPP.!ap"}, {"c:newapp.!AP", "C:\\newapp.!ap"}};
    for (const auto& [target, shown] : seconds) {
        kor::testing::RunResult second = m.run({"C:MYAPP", target});
        EXPECT_EQ(transcript(second.out), std::string("Q634  Application ") + shown +
                                              " is in use by another run; try again when it has finished.\n" +
                                              timer_line)
            << target;
        EXPECT_EQ(second.status, 1);
    }

    kor::testing::send_input(first, "k");
    const kor::testing::RunResult& done = kor::testing::finish_program(first);
    EXPECT_EQ(done.status, 1);
    const std::string target = m.c + "/NEWAPP.!ap";
    EXPECT_EQ(entries_of(target), (Names{"FIRST._ST", "NEWAPP._bm", "SECOND._ST"})) << "nothing of the second run";
    EXPECT_EQ(host_file(target + "/SECOND._ST"), "second");

    kor::testing::RunResult after = m.run({"C:MYAPP", "C:LATER"});
    EXPECT_EQ(entries_of(m.c + "/LATER.!ap"), (Names{"LATER._bm", "OTHER._ST"})) << "the lock went with the first run";
}

// Outside OS/2 protected mode every listed file goes through the command
// processor (korcmd, found beside appxfer); its check file is gone afterwards.
TEST(ApplicationCopy, ThroughTheCommandProcessor) {
    for (const char* mode : {"0", "2"}) {
        Machine m;
        make_app(m.c, list_bill({{"F", "STORY", "CASTLE"}, {"F", "AUDIO", "BELL"}}).bytes,
                 {{"CASTLE._ST", std::string(20000, 'c')}, {"BELL._AU", "au"}, {"BELL._AD", "ad"}});
        kor::testing::set_host_mtime(m.c + "/MYAPP.!ap/BELL._AU", 900000000);

        kor::testing::RunResult r = m.run({"C:MYAPP", "A:NEWAPP"}, "", mode);

        const std::string to = "A:\\NEWAPP.!ap";
        EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP._bm", to) +
                                         copy_line("C:\\MYAPP.!ap\\CASTLE._ST", to) +
                                         copy_line("C:\\MYAPP.!ap\\BELL._AU", to) +
                                         copy_line("C:\\MYAPP.!ap\\BELL._AD", to) + timer_line)
            << "mode " << mode;
        EXPECT_EQ(r.status, 1);
        const std::string target = m.a[0] + "/NEWAPP.!ap";
        EXPECT_EQ(entries_of(target), (Names{"BELL._AD", "BELL._AU", "CASTLE._ST", "NEWAPP._bm"})) << "mode " << mode;
        EXPECT_TRUE(host_file(target + "/CASTLE._ST") == std::string(20000, 'c')) << "mode " << mode;
        EXPECT_EQ(kor::testing::host_mtime(target + "/BELL._AU"), 900000000);
        EXPECT_FALSE(host_exists(m.c + "/e.!")) << "mode " << mode;
    }
}

}  // namespace
}  // namespace kor::appxfer
