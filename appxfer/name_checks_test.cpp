/*
 * Feeds typed names to the syntax, source and target checks and compares the result code, the
 * rewritten text, the shown message and the run state. The fixture supplies a fake machine whose
 * drives lead to temporary directories, together with one state and a captured console. Target
 * tests must first get a source accepted, because the target check reads source_name, source_dir
 * and tape_mode from that state. Output is emptied as it is read, so one case's message cannot be
 * taken for the next one's.
 */
#include "appxfer/name_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_host.h"

namespace kor::appxfer {
namespace {

// Covers syntax alone, with no state or drives: 0 means accepted, and any other value is the id of
// the message the callers show.
TEST(CheckNameSyntax, RefusesWhatNoApplicationNameHolds) {
    struct Case {
        const char* input;
        int result;
        const char* trimmed;
    } cases[] = {
        {"MYAPP", 0, "MYAPP"},
        {"  C:MYAPP.!ap\t", 0, "C:MYAPP.!ap"},
        {"C:\\DIR\\MYAPP", 0, "C:\\DIR\\MYAPP"},  // the root rule comes later
        {"", 0, ""},
        {"MY APP", 2840, "MY APP"},
        {"MY+APP", 2616, "MY+APP"},
        {".APP", 2616, ".APP"},
        {"A.B.C", 2616, "A.B.C"},
        {"AB:C", 2616, "AB:C"},
        {"C:X:", 2616, "C:X:"},
        {"TAPE:D:MYAPP", 0, "TAPE:D:MYAPP"},
        {"tape:a:b", 0, "tape:a:b"},
        {"TAPES:X", 2616, "TAPES:X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        EXPECT_EQ(check_name_syntax(text), c.result);
        // The text is compared after a refusal too, because the source and target checks quote it
        // in their message: " AB:C " is reported as AB:C.
        EXPECT_EQ(text, c.trimmed);
    }
    // The character goes inside an otherwise valid name, as in AP<P, so that it alone causes the
    // refusal.
    for (char bad : std::string("<>|()%+*?")) {
        SCOPED_TRACE(bad);
        std::string text = std::string("AP") + bad + "P";
        EXPECT_EQ(check_name_syntax(text), 2616);
    }
}

// C: holds applications MYAPP.!AP, _SYS and _SYS.!ap and a file FILE.!ap;
// A: is empty; E: is a drive without its diskette; G: is a second letter for
// C:'s directory. The current drive is C:.
struct NameChecks : ::testing::Test {
    testing::TempDir tmp;
    testing::FakeHost fake = testing::make_fake_host();
    RunState state;

    // Runs before each test of the fixture, so directories or state changed by one test do not
    // reach another.
    void SetUp() override {
        testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        // The path is the one just created for C:, so G:\MYAPP.!ap and C:\MYAPP.!ap differ as text
        // yet are one directory. The target check can notice that only by comparing the
        // directories themselves.
        testing::map_drive(fake.machine, 'G', {tmp.path + "/c"});
        testing::map_drive(fake.machine, 'A', {tmp.make_dir("a")});
        testing::map_drive(fake.machine, 'D', {tmp.make_dir("d")});
        tmp.make_dir("c/MYAPP.!AP");
        tmp.make_dir("c/_SYS");
        tmp.make_dir("c/_SYS.!ap");
        tmp.write_file("c/FILE.!ap", "x");
        // The drive is mapped but its volume path is never created. That gives "not ready" (Q823),
        // whereas a letter that was not mapped at all, such as Q:, gives "not valid" (Q824).
        Drive* e = drive_of(fake.machine.drives, 'E');
        e->mapped = true;
        e->volumes = {tmp.path + "/no-diskette"};
        state.console = fake.with(catalogue_a());
        // Names without a drive are completed from this value: "myapp." becomes C:\myapp.!ap.
        state.current_drive = "C:";
    }

    std::string take_output() {
        std::string out = fake.console->out;
        fake.console->out.clear();
        return out;
    }
};

// A refusal starts a new line before its message, because the cursor may still stand behind the
// typed answer; hence the leading line end.
std::string refusal(const std::string& message) { return "\n" + message + "\n"; }

// One typed source name with what it must leave behind. The tape flag counts for refused names as
// well, while drive and name are compared for accepted ones.
struct SourceCase {
    const char* input;
    const char* dir;      // accepted: the completed directory; refused: ""
    const char* message;  // refused: the message line
    const char* drive;
    const char* name;
    bool tape;
};

// Completion shows in the expected directories: MYAPP.!APX is accepted as .!ap, MYAPPLICATION is
// looked up as MYAPPLIC, and a name starting with "_" keeps the extension it was given, even none.
// TAPE:d:NOAPP is accepted although no such directory exists, because a tape source skips the
// drive check and the lookup; for the same reason its "d:" stays in lower case and source_drive
// stays empty.
TEST_F(NameChecks, SourceNames) {
    const SourceCase cases[] = {
        {"c:myapp", "C:\\myapp.!ap", "", "C:", "myapp", false},
        {"myapp.", "C:\\myapp.!ap", "", "C:", "myapp", false},
        {" MYAPP.!AP ", "C:\\MYAPP.!ap", "", "C:", "MYAPP", false},
        {"MYAPP.!APX", "C:\\MYAPP.!ap", "", "C:", "MYAPP", false},
        {"\\MYAPP", "C:\\MYAPP.!ap", "", "C:", "MYAPP", false},
        {"/MYAPP", "C:\\MYAPP.!ap", "", "C:", "MYAPP", false},
        {"_SYS", "C:\\_SYS", "", "C:", "_SYS", false},
        {"_SYS.!ap", "C:\\_SYS.!ap", "", "C:", "_SYS", false},
        {"g:myapp", "G:\\myapp.!ap", "", "G:", "myapp", false},
        {"tape:myapp", "\\myapp.!ap", "", "", "myapp", true},
        {"TAPE:d:NOAPP", "d:\\NOAPP.!ap", "", "", "NOAPP", true},
        {"MYAPP.DAT", "", "Q613  Application extension must be .!ap.", "", "", false},
        {"C:\\DIR\\MYAPP", "", "Q612  Application name must be a root directory.", "", "", false},
        {"TAPE:\\DIR\\X", "", "Q612  Application name must be a root directory.", "", "", true},
        {"MY APP", "", "Q840  Embedded blanks are not allowed.", "", "", false},
        {"MY+APP", "", "Q616  Application name MY+APP is incorrect syntax.", "", "", false},
        {" AB:C ", "", "Q616  Application name AB:C is incorrect syntax.", "", "", false},
        {"", "", "Q610  Application name required.", "", "", false},
        {"C:", "", "Q610  Application name required.", "", "", false},
        {"TAPE:", "", "Q610  Application name required.", "", "", true},
        {"MYAPPLICATION", "", "Q614  Application C:\\MYAPPLIC.!ap, does not exist.", "", "", false},
        {"D:MYAPP", "", "Q614  Application D:\\MYAPP.!ap, does not exist.", "", "", false},
        {"FILE", "", "Q615  Application C:\\FILE.!ap is file, not a directory.", "", "", false},
        {"e:MYAPP", "", "Q823  Drive E: is not ready.", "", "", false},
        {"q:MYAPP", "", "Q824  Drive Q: is not valid.", "", "", false},
        {"1:MYAPP", "", "Q824  Drive 1: is not valid.", "", "", false},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        // An empty expected directory marks a refusal, so the result code and the output both
        // follow from this one column.
        bool accept = *c.dir != '\0';
        EXPECT_EQ(check_source_name(state, text), accept ? 0 : 1);
        EXPECT_EQ(take_output(), accept ? "" : refusal(c.message));
        // One state serves the whole table, so this also shows the flag being reset. "MY APP"
        // follows a refused TAPE: name and fails the syntax check, yet must leave the flag false.
        EXPECT_EQ(state.tape_mode, c.tape);
        if (accept) {
            EXPECT_EQ(text, c.dir);
            EXPECT_EQ(state.source_dir, c.dir);
            EXPECT_EQ(state.source_drive, c.drive);
            EXPECT_EQ(state.source_name, c.name);
        }
    }
}

// The Q614 line shows that the second name went through the disk lookup, which a tape name would
// have skipped.
TEST_F(NameChecks, ARefusedTapeNameDoesNotMakeTheNextAnswerATapeRestore) {
    std::string text = "TAPE:";
    EXPECT_EQ(check_source_name(state, text), 1);
    text = "NOAPP";
    EXPECT_EQ(check_source_name(state, text), 1);
    EXPECT_FALSE(state.tape_mode);
    EXPECT_EQ(take_output(), refusal("Q610  Application name required.") +
                                 refusal("Q614  Application C:\\NOAPP.!ap, does not exist."));
}

struct TargetCase {
    const char* input;
    const char* dir;
    const char* message;
};

// Runs target names against the source already accepted in the fixture's state. The target check
// writes only the target fields, so that source holds for the whole list.
void check_targets(NameChecks& t, const std::vector<TargetCase>& cases) {
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        bool accept = *c.dir != '\0';
        // A refusal leaves the target fields as they were. Without this reset, the directory of an
        // earlier accepted case would still be there and fail the comparison with "".
        t.state.target_dir.clear();
        EXPECT_EQ(check_target_name(t.state, text), accept ? 0 : 1);
        EXPECT_EQ(t.take_output(), accept ? "" : refusal(c.message));
        EXPECT_EQ(t.state.target_dir, c.dir);
        if (accept) {
            EXPECT_EQ(text, c.dir);
        }
    }
}

// A target need not exist, so "no such file" is accepted here. "A:" and "A:.!ap" have no name part
// and take MYAPP from the source, and "A:_SYS." keeps its bare dot. "c:myapp" is caught as the
// source by comparing text without regard to case; "G:" needs the comparison of the directories.
TEST_F(NameChecks, TargetNames) {
    std::string source = "C:MYAPP";
    ASSERT_EQ(check_source_name(state, source), 0);
    check_targets(*this, {
        {"A:", "A:\\MYAPP.!ap", ""},
        {"a:new", "A:\\new.!ap", ""},
        {"A:.!ap", "A:\\MYAPP.!ap", ""},
        {"NEW", "C:\\NEW.!ap", ""},
        {"A:_SYS.", "A:\\_SYS.", ""},
        {"TAPE:X", "", "Q633  The target drive may not be TAPE:"},
        {"", "", "Q610  Application name required."},
        {"A:\\DIR\\X", "", "Q612  Application name must be a root directory."},
        {"A:X.DAT", "", "Q613  Application extension must be .!ap."},
        {"A:MY APP", "", "Q840  Embedded blanks are not allowed."},
        {"FILE", "", "Q615  Application C:\\FILE.!ap is file, not a directory."},
        {"e:", "", "Q823  Drive E: is not ready."},
        {"c:myapp", "", "Q617  Source and target applications must be different."},
        {"C:\\MYAPP.!AP", "", "Q617  Source and target applications must be different."},
        {"G:", "", "Q617  Source and target applications must be different."},
    });
}

// A failing medium is not a missing application: the lookup's own error is
// shown, for the source and for the target.
TEST_F(NameChecks, ALookupThatFailsShowsItsError) {
    // The replacement holds its own copy of the real function; calling through the member it
    // replaces would make it call itself.
    auto real_stat = fake.host.stat_at;
    fake.host.stat_at = [real_stat](int dir, const std::string& name, HostStat* st) {
        // MYAPP.!AP is the spelling on the host, which is what reaches this function although the
        // check asks for C:\MYAPP.!ap.
        return name == "NEW.!ap" || name == "MYAPP.!AP" ? 32 : real_stat(dir, name, st);
    };
    std::string source = "C:MYAPP";
    EXPECT_EQ(check_source_name(state, source), 1);
    EXPECT_EQ(take_output(), refusal("Q32  Data cyclic redundancy error occured"));
    // Now the source lookup works and the target's alone fails, so the error must come from the
    // target check.
    fake.host.stat_at = [real_stat](int dir, const std::string& name, HostStat* st) {
        return name == "NEW.!ap" ? 32 : real_stat(dir, name, st);
    };
    // The refused check had already rewritten the text to the completed directory, so the typed
    // form is put back.
    source = "C:MYAPP";
    ASSERT_EQ(check_source_name(state, source), 0);
    std::string target = "A:NEW";
    EXPECT_EQ(check_target_name(state, target), 1);
    EXPECT_EQ(take_output(), refusal("Q32  Data cyclic redundancy error occured"));
}

// C:\_SYS. and C:\_SYS differ as text but name one directory, so the refusal rests on the file
// comparison. C:\_SYS.!ap is a directory of its own and stays a valid target.
TEST_F(NameChecks, TwoSpellingsOfOneDirectoryAreTheSameApplication) {
    std::string source = "_SYS";
    ASSERT_EQ(check_source_name(state, source), 0);
    check_targets(*this, {
        {"C:_SYS.", "", "Q617  Source and target applications must be different."},
        {"A:", "A:\\_SYS", ""},
        {"C:_SYS.!ap", "C:\\_SYS.!ap", ""},
    });
}

// MYAPP.!AP already exists on C: and is still accepted: in tape mode the source is not compared
// with the target as a place on disk.
TEST_F(NameChecks, ATapeSourceMayBeRestoredUnderItsOwnName) {
    std::string source = "TAPE:MYAPP";
    ASSERT_EQ(check_source_name(state, source), 0);
    check_targets(*this, {
        {"C:", "C:\\MYAPP.!ap", ""},
        {"TAPE:", "", "Q633  The target drive may not be TAPE:"},
    });
}

}  // namespace
}  // namespace kor::appxfer
