/*
 * Runs update_config_sys on a fake host whose drive C: is a temp directory, then compares the file
 * bytes, the console text, the return value and the flags. UpdateRun carries the state of one run:
 * a test writes CONFIG.SYS, perhaps a backup, and calls run with the answers to be typed. Table
 * tests build a fresh UpdateRun for each case, while the fixture tests inherit one. Failures and
 * changes by other programs are injected by replacing functions of the fake host before the run.
 * The last group mounts a small file system as C: to meet a full and a read-only medium.
 */
#include "storykit/config_update.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_end.h"
#include "platform/dos/dos_locks.h"
#include "storykit/media_dir.h"
#include "storykit/testing/config_fixture.h"
#include "tests/support/fake_host.h"

namespace kor::storykit {
namespace {

using kor::testing::FakeHost;
using kor::testing::TempDir;

// Gives 0 when the path cannot be looked up. The sync test compares inodes to tell the folder of
// C: from other folders.
std::uint64_t testing_inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// The host sets this time itself whenever a file's data or attributes change, and a program cannot
// put it back as it can the modification time. That is what makes an edit with a restored stamp
// visible.
struct timespec status_change_time(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ctim;
}

// Overwrites the start of `path` in place (same size) and puts its stamp
// back, as an editor that keeps the time would. The file system's clock
// may be coarse: the edit is repeated until the status-change time moved,
// so that the case is the same on every machine.
void edit_in_place_keeping_stamp(const std::string& path, const std::string& bytes, std::int64_t stamp) {
    // Taken before the first edit, so that the loop compares against the state the update may
    // already have recorded.
    const struct timespec before = status_change_time(path);
    for (;;) {
        // Opening for both reading and writing does not truncate, so the inode stays, and the size
        // too as long as `bytes` is no longer than the file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        kor::testing::set_host_mtime(path, stamp);
        const struct timespec after = status_change_time(path);
        if (after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec) return;
    }
}
using kor::testing::host_file_exists;
using kor::testing::read_host_file;

using fixtures::crlf;
using fixtures::fixture;

// Which parts of the component were chosen, and whether the media
// directory (C:\MMEDIA) was selected.
struct Options {
    bool audio = false;
    bool video = false;
    bool serial = false;
    bool media_selected = false;
};
// The fields are audio, video, serial and media_selected, in that order.
constexpr Options all_options{true, true, true, true};
constexpr Options no_options{};
// Video and serial make media wanted, but no directory is selected, so the serial port driver, the
// video adapter driver and SET MMEDIA= must not be appended.
constexpr Options never_selected{true, true, true, false};
constexpr Options serial_only{false, false, true, true};

// A fixed stamp far in the past: a file that still has it was copied with its stamp or left alone,
// while one written during the test shows the current time.
constexpr std::int64_t stamp_1990 = 631152000;

// The questions are searched for as parts of the console output, so that count tells how often
// each was asked.
const std::string question_2906 = "Do you want to automatically update it (Y/N)? ";
const std::string question_2901 = "C:\\CONFIG.BAK already exists. Do you want to replace it (Y/N)? ";
const std::string cancelled = "P29  KOR storykit terminated.\n";

// One update run on a fake host whose drive C: is a temp directory.
struct UpdateRun {
    // installer.console points at the machine inside this member. A copied UpdateRun would go on
    // working with the original's machine, so each case builds its own.
    FakeHost fake = kor::testing::make_fake_host();
    TempDir c_drive;
    Installer installer;
    bool ended = false;  // the run ended through ProgramEnd

    UpdateRun() {
        kor::testing::map_drive(fake.machine, 'C', {c_drive.path});
        // The temporary file CONFIG.! is created in this directory; without it a run ends at once
        // with the message that the file cannot be opened.
        c_drive.make_dir("SYSTEM.!kr");
        installer.console = fake.with(catalogue_b());
        installer.settings.target_drive = "C:";
        installer.settings.system_dir = "C:\\SYSTEM.!kr";
        set_options(all_options);
    }

    // Derives media_wanted from video or serial. The constructor has already called this with
    // all_options, and a later call with media_selected false turns `selected` off but leaves the
    // names set. Those cases therefore also show that the names count for nothing while `selected`
    // is off.
    void set_options(Options o) {
        Settings& s = installer.settings;
        s.audio_option = o.audio;
        s.video_option = o.video;
        s.serial_option = o.serial;
        s.media_wanted = o.video || o.serial;
        MediaChoice& m = installer.media;
        m.selected = o.media_selected;
        if (o.media_selected) {
            m.media_name = "MMEDIA";
            m.media_dir = "C:\\MMEDIA";
            m.media_dll_dir = "C:\\MMEDIA\\DLL";
        }
    }

    // These paths are spelled as the files are named on the host, where case matters. The update
    // asks for c:\CONFIG.sys, yet the existing CONFIG.SYS is what gets replaced, and a new backup
    // is created as config.bak.
    std::string config_path() const { return c_drive.path + "/CONFIG.SYS"; }
    std::string bak_path() const { return c_drive.path + "/config.bak"; }
    std::string temp_path() const { return c_drive.path + "/SYSTEM.!kr/CONFIG.!"; }
    std::string config() const { return read_host_file(config_path()); }

    // The stamp is set after the bytes, because writing them would move it to the current time.
    void write_config(const std::string& bytes) {
        c_drive.write_file("CONFIG.SYS", bytes);
        kor::testing::set_host_mtime(config_path(), stamp_1990);
    }

    // Each question takes one line of `answers`, and running out of lines counts as a cancel. A
    // cancel is reported as 1000 plus the status, so that 1001, the program ended with status 1,
    // cannot be confused with update_config_sys returning 1.
    int run(const std::string& answers) {
        fake.console->input = answers;
        try {
            return update_config_sys(installer);
        } catch (const ProgramEnd& end) {
            ended = true;
            return 1000 + end.status;
        }
    }

    int count(const std::string& text) const {
        int n = 0;
        for (std::size_t at = fake.console->out.find(text); at != std::string::npos;
             at = fake.console->out.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
};

// The test framework builds a new object for each test, so every TEST_F starts with its own empty
// drive C: and can use the members of UpdateRun directly.
struct ConfigUpdateTest : ::testing::Test, UpdateRun {};

// --- the new version, line by line ----------------------------------------

struct PassCase {
    // One row of the table: a configuration, the options, and the bytes the update must leave. The
    // label is printed with a failure, since the rows share one loop.
    const char* label;
    Options options;
    std::string input;     // bytes of C:\CONFIG.SYS
    std::string expected;  // bytes of the new version; empty: no change
    // Converted to MachineMode before the run. The rows with 2 are those for the DOS box, which
    // must be updated just as in mode 1.
    int machine_mode = 1;
};

// Most rows go through crlf; raw strings stand where the exact bytes matter, as with line feeds
// alone, which the update writes back as CR LF. Tabs widen to the next multiple of 8: in REM, tab,
// setup the tab starts at column 3 and becomes 5 blanks, and after FILES= it starts at column 6
// and becomes 2.
std::vector<PassCase> pass_cases() {
    // The lines appended when the configuration holds none of them.
    const std::string basic_tail = "IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr\nSET PATH=C:\\SYSTEM.!kr\n";
    // 22 characters up to and including the tab, then 280 more, make 302, which is over one read
    // of 254. The line must keep its tab unexpanded and gain no directory, yet it still counts as
    // LIBPATH, so none is appended.
    const std::string long_libpath = "LIBPATH=.;C:\\OS2\\DLL;\t" + std::string(280, 'L') + "\r\n";
    // 16 characters and 235 more make 251, which one read takes whole. Adding C:\SYSTEM.!kr and
    // its semicolon, 14 characters, gives at least 265, over the limit of 255, so the rewrite is
    // dropped and the line stays.
    const std::string long_path = "SET PATH=C:\\OS2;" + std::string(235, 'P') + "\r\n";
    // Only 44 characters as read, but the first tab reaches column 8 and the other 39 add 8 each,
    // so that x ends the line at 321 characters. This tests the limit after expansion apart from
    // the limit of one read.
    const std::string tab_heavy = "REM" + std::string(40, '\t') + "x\r\n";
    return {
        {"none recognised: all seven lines in order", all_options, crlf("REM plain\nFILES=20\n"),
         crlf("REM plain\nFILES=20\n"
              "IOPL=YES\n"
              "DEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\n"
              "LIBPATH=C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\n"
              "SET PATH=C:\\SYSTEM.!kr\n"
              "DEVICE=C:\\OS2\\SERPT.sys\n"
              "DEVICE=C:\\MMEDIA\\VIDCARD.sys\n"
              "SET MMEDIA=C:\\MMEDIA\n")},
        {"empty file", no_options, "", crlf(basic_tail)},
        {"IOPL=NO becomes IOPL=YES", no_options,
         crlf("IOPL=NO\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr\n"),
         crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr\n")},
        {"iopl=yes is no change", no_options, crlf("iopl=yes\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr\n"),
         ""},
        {"IOPL alone at the end", no_options, crlf("LIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr\nIOPL"),
         crlf("LIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr\nIOPL=YES\n")},
        {"IOPL = without value", no_options, crlf("IOPL =\n"),
         crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr\nSET PATH=C:\\SYSTEM.!kr\n")},
        {"keyword ended by the line end is not recognised", no_options, crlf("IOPL\nLIBPATH\n"),
         crlf("IOPL\nLIBPATH\n" + basic_tail)},
        {"LIBPATH gets both directories", all_options, crlf("LIBPATH=.;C:\\OS2\\DLL;\n"),
         crlf("LIBPATH=.;C:\\OS2\\DLL;C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\n"
              "IOPL=YES\n"
              "DEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\n"
              "SET PATH=C:\\SYSTEM.!kr\n"
              "DEVICE=C:\\OS2\\SERPT.sys\n"
              "DEVICE=C:\\MMEDIA\\VIDCARD.sys\n"
              "SET MMEDIA=C:\\MMEDIA\n")},
        {"everything present in any case: no change", all_options,
         crlf("IOPL=YES\nlibpath = .;c:\\system.!KR;c:\\mmedia\\dll\nSET PATH=C:\\SYSTEM.!kr;C:\\OS2\n"
              "DEVICE=C:\\SOUND\\SNDCARD.SYS\ndevice=c:\\os2\\serpt.sys\nDEVICE=C:\\MMEDIA\\VIDCARD.SYS /V\n"
              "SET MMEDIA=C:\\MMEDIA\n"),
         ""},
        {"empty LIBPATH", no_options, crlf("LIBPATH=\n"),
         crlf("LIBPATH=;C:\\SYSTEM.!kr;\nIOPL=YES\nSET PATH=C:\\SYSTEM.!kr\n")},
        {"several LIBPATH lines", all_options,
         crlf("IOPL=YES\nSET PATH=C:\\SYSTEM.!kr\nSET MMEDIA=C:\\MMEDIA\nDEVICE=C:\\SNDDRV_A.SYS\n"
              "DEVICE=C:\\SERPT.SYS\nDEVICE=C:\\VIDCARD.SYS\nLIBPATH=C:\\MMEDIA\\DLL\nLIBPATH=C:\\OS2\\DLL\n"),
         crlf("IOPL=YES\nSET PATH=C:\\SYSTEM.!kr\nSET MMEDIA=C:\\MMEDIA\nDEVICE=C:\\SNDDRV_A.SYS\n"
              "DEVICE=C:\\SERPT.SYS\nDEVICE=C:\\VIDCARD.SYS\nLIBPATH=C:\\MMEDIA\\DLL;C:\\SYSTEM.!kr;\n"
              "LIBPATH=C:\\OS2\\DLL;C:\\SYSTEM.!kr;\n")},
        {"SET PATH gets the system directory first", no_options,
         crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr\nSET PATH=C:\\OS2;C:\\\n"),
         crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr;C:\\OS2;C:\\;\n")},
        {"SET PATH listing it anywhere stays as it was", no_options,
         crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr;\nset path = C:\\OS2 ; c:\\system.!kr;C:\\\n"), ""},
        {"empty SET PATH", no_options, crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=\n"),
         crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr;\n")},
        {"sound card driver anywhere: no SNDDRV_A line", all_options,
         crlf("DEVICE=D:\\AUDIO\\SNDCARD.SYS /I:7\n"),
         crlf("DEVICE=D:\\AUDIO\\SNDCARD.SYS /I:7\n"
              "IOPL=YES\n"
              "LIBPATH=C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\n"
              "SET PATH=C:\\SYSTEM.!kr\n"
              "DEVICE=C:\\OS2\\SERPT.sys\n"
              "DEVICE=C:\\MMEDIA\\VIDCARD.sys\n"
              "SET MMEDIA=C:\\MMEDIA\n")},
        {"existing SET MMEDIA: video driver still added", all_options, crlf("SET MMEDIA=D:\\OTHER\n"),
         crlf("SET MMEDIA=D:\\OTHER\n"
              "IOPL=YES\n"
              "DEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\n"
              "LIBPATH=C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\n"
              "SET PATH=C:\\SYSTEM.!kr\n"
              "DEVICE=C:\\OS2\\SERPT.sys\n"
              "DEVICE=C:\\MMEDIA\\VIDCARD.sys\n")},
        {"SET MMEDIA without value names nothing", serial_only, crlf("SET MMEDIA=\n"),
         crlf("SET MMEDIA=\n"
              "IOPL=YES\n"
              "LIBPATH=C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\n"
              "SET PATH=C:\\SYSTEM.!kr\n"
              "DEVICE=C:\\OS2\\SERPT.sys\n"
              "SET MMEDIA=C:\\MMEDIA\n")},
        {"media wanted but never selected", never_selected, crlf("LIBPATH=C:\\OS2\\DLL\n"),
         crlf("LIBPATH=C:\\OS2\\DLL;C:\\SYSTEM.!kr;\n"
              "IOPL=YES\n"
              "DEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\n"
              "SET PATH=C:\\SYSTEM.!kr\n")},
        {"never selected, nothing present", never_selected, "",
         crlf("IOPL=YES\nDEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\nLIBPATH=C:\\SYSTEM.!kr\nSET PATH=C:\\SYSTEM.!kr\n")},
        {"tabs become blanks", no_options, crlf("REM\tsetup\nFILES=\t20\n\n"),
         crlf("REM     setup\nFILES=  20\n\n" + basic_tail)},
        {"last line without line end", no_options, crlf("FILES=20"), crlf("FILES=20\n" + basic_tail)},
        {"last line without line end, nothing appended", no_options,
         crlf("IOPL=NO\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr\nFILES=20"),
         crlf("IOPL=YES\nLIBPATH=C:\\SYSTEM.!kr;\nSET PATH=C:\\SYSTEM.!kr\nFILES=20")},
        {"nothing after Ctrl-Z", no_options, crlf("FILES=20\n\x1aIOPL=YES\n"), crlf("FILES=20\n" + basic_tail)},
        {"line feeds alone", no_options, "FILES=20\nBREAK=ON\n", crlf("FILES=20\nBREAK=ON\n" + basic_tail)},
        {"keywords without a name or path", all_options, crlf("SET\nSET =\nDEVICE=\nDEVICE\n = =\n"),
         crlf("SET\nSET =\nDEVICE=\nDEVICE\n = =\n"
              "IOPL=YES\n"
              "DEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\n"
              "LIBPATH=C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\n"
              "SET PATH=C:\\SYSTEM.!kr\n"
              "DEVICE=C:\\OS2\\SERPT.sys\n"
              "DEVICE=C:\\MMEDIA\\VIDCARD.sys\n"
              "SET MMEDIA=C:\\MMEDIA\n")},
        {"blanks and = without line end", no_options, " = =", crlf(" = =\n" + basic_tail)},
        {"lower-case statements", serial_only,
         crlf("iopl=yes\nlibpath=c:\\os2\\dll\nset path=c:\\os2\ndevice=c:\\os2\\serpt.sys\nset mmedia=c:\\mm\n"),
         crlf("iopl=yes\nLIBPATH=c:\\os2\\dll;C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\nSET PATH=C:\\SYSTEM.!kr;c:\\os2;\n"
              "device=c:\\os2\\serpt.sys\nset mmedia=c:\\mm\n")},
        {"over-long LIBPATH kept exactly as read", no_options, "IOPL=YES\r\n" + long_libpath,
         crlf("IOPL=YES\n") + long_libpath + crlf("SET PATH=C:\\SYSTEM.!kr\n")},
        {"SET PATH that would grow too long kept", no_options,
         "IOPL=YES\r\nLIBPATH=C:\\SYSTEM.!kr;\r\n" + long_path, ""},
        {"tab expansion beyond the line limit kept as read", no_options, tab_heavy,
         tab_heavy + crlf(basic_tail)},
        {"DOS box like OS/2", no_options, crlf("IOPL=NO\n"), crlf(basic_tail), 2},
        {"fixture: OS/2 desktop", all_options, fixture("os2_desktop.sys"), fixture("os2_desktop.expected")},
        {"fixture: DOS start-up file in the DOS box", no_options, fixture("dos_machine.sys"),
         fixture("dos_machine.expected"), 2},
    };
}

// Drives each row through the whole update instead of calling the pass alone, so that the
// question, the replacement and the cleaning up are checked with the bytes.
TEST(ConfigUpdatePass, NewVersionByTable) {
    for (const PassCase& c : pass_cases()) {
        UpdateRun t;
        t.set_options(c.options);
        t.fake.machine.mode = static_cast<MachineMode>(c.machine_mode);
        t.write_config(c.input);

        // One answer is enough: the drive holds no config.bak, so the backup is made without a
        // question. In rows that need no change the answer is not read at all.
        int rc = t.run("Y\n");

        EXPECT_EQ(rc, 0) << c.label;
        EXPECT_FALSE(host_file_exists(t.temp_path())) << c.label;
        // An empty `expected` stands for no change, not for an empty file. The file must then
        // match its input byte for byte and the console must stay silent.
        if (c.expected.empty()) {
            EXPECT_EQ(t.config(), c.input) << c.label << ": untouched";
            EXPECT_EQ(t.fake.console->out, "") << c.label << ": nothing asked";
            EXPECT_FALSE(t.installer.config.config_changed) << c.label;
        } else {
            EXPECT_EQ(t.config(), c.expected) << c.label;
            EXPECT_EQ(t.count(question_2906), 1) << c.label;
            EXPECT_TRUE(t.installer.config.config_changed) << c.label;
        }
    }
}

// A search path whose rewrite would not fit the line buffer stays as it
// was; the user is then told to add the directory by hand.
TEST(ConfigUpdatePass, AChangeThatDoesNotFitIsLeftToTheUser) {
    const std::string long_libpath = "LIBPATH=.;C:\\OS2\\DLL;\t" + std::string(280, 'L') + "\r\n";
    const std::string long_path = "SET PATH=C:\\OS2;" + std::string(235, 'P') + "\r\n";
    // The same kind of long line, but it lists the system directory already: 23 characters and 230
    // more make 253, and with the line feed exactly the 254 of one read. No change is needed, so
    // neither flag may be set.
    const std::string listed_path = "SET PATH=C:\\SYSTEM.!kr;" + std::string(230, 'P') + "\r\n";
    // 303 characters, too long for one read, but REM is not a statement the update cares about, so
    // its length gives no reason to tell the user anything.
    const std::string long_rem = "REM" + std::string(300, 'x') + "\r\n";
    const std::string others = "LIBPATH=C:\\SYSTEM.!kr;\r\n";
    const struct {
        const char* label;
        std::string head;  // the lines before `kept`
        std::string kept;  // the long line, which stays as it was
        // The two flags are independent. With IOPL=NO before the long SET PATH both are set: the
        // first line is rewritten in the file while the second is left for the user to change.
        bool manual;
        bool changed;
    } cases[] = {
        {"over-long LIBPATH", "IOPL=YES\r\nSET PATH=C:\\SYSTEM.!kr\r\n", long_libpath, true, false},
        {"SET PATH that would grow too long", "IOPL=YES\r\n" + others, long_path, true, false},
        {"and another change besides", "IOPL=NO\r\n" + others, long_path, true, true},
        {"long, but listing the directory already", "IOPL=YES\r\n" + others, listed_path, false, false},
        {"a long line that is no statement", "IOPL=YES\r\nSET PATH=C:\\SYSTEM.!kr\r\n" + others, long_rem, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UpdateRun t;
        t.set_options(no_options);
        t.write_config(c.head + c.kept);
        EXPECT_EQ(t.run("Y\n"), 0);
        EXPECT_EQ(t.installer.config.manual_change_needed, c.manual);
        EXPECT_EQ(t.installer.config.config_changed, c.changed);
        // Searching for the line with its CR LF shows that it was neither cut nor broken in two,
        // whether or not the rest of the file was rewritten.
        EXPECT_NE(t.config().find(c.kept), std::string::npos);
    }
}

// --- the update flow -------------------------------------------------------

TEST_F(ConfigUpdateTest, DosTouchesNothing) {
    fake.machine.mode = MachineMode::dos;
    write_config(crlf("FILES=20\n"));
    // With no input a question would end the run with 1001, so a result of 0 also shows that none
    // was asked. The configuration lacks every needed line, so the machine mode alone is what
    // stops the update.
    EXPECT_EQ(run(""), 0);
    // The mode is stored before the early return, so it is known to the installer under DOS as
    // well.
    EXPECT_EQ(installer.os_mode, MachineMode::dos);
    EXPECT_EQ(fake.console->out, "");
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_FALSE(host_file_exists(temp_path()));
}

// No configuration is written first. The folder exists and can be locked, so the run gets as far
// as opening CONFIG.SYS and fails there.
TEST_F(ConfigUpdateTest, MissingConfigFails) {
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(fake.console->out, "P902  Cannot open c:\\config.sys \n");
}

TEST_F(ConfigUpdateTest, TempFileThatCannotBeCreatedFails) {
    // The folder is missing, so the temporary file cannot be created even though CONFIG.SYS has
    // been opened for reading. The message must name the file that failed, not the configuration.
    installer.settings.system_dir = "C:\\NOWHERE.!kr";
    write_config(crlf("FILES=20\n"));
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(fake.console->out, "P902  Cannot open C:\\NOWHERE.!kr\\CONFIG.! \n");
    EXPECT_EQ(config(), crlf("FILES=20\n"));
}

TEST_F(ConfigUpdateTest, ConsoleTranscriptOfAnAcceptedUpdate) {
    write_config(crlf("FILES=20\n"));
    EXPECT_EQ(run("y\n"), 0);
    // Of the two line ends after the question, one is printed by ask_yes_no itself and the other
    // comes with reading the answer. Nothing else on this path writes to the console, because the
    // missing backup needs no question.
    EXPECT_EQ(fake.console->out, "\nP903  The C:\\CONFIG.SYS file needs to be changed.\n" + question_2906 + "\n\n");
}

TEST_F(ConfigUpdateTest, AnswersToTheUpdateQuestion) {
    struct Case {
        const char* label;
        const char* answers;
        int result;  // 1001: the program ends with status 1
        bool replaced;
        int questions;
    };
    // An answer is judged by its first character, or by the second when the first is white space.
    // A lone blank therefore leaves no character to judge and the question is repeated, as it is
    // for an empty line or any other letter.
    const Case cases[] = {
        {"Y", "Y\n", 0, true, 1},
        {"y", "y\n", 0, true, 1},
        {"N", "N\n", 0, false, 1},
        {"n", "n\n", 0, false, 1},
        {"only the first character counts", "yes\n", 0, true, 1},
        {"other answer repeats", "x\nY\n", 0, true, 2},
        {"empty answer repeats", "\nn\n", 0, false, 2},
        {"blank answer repeats", " \nY\n", 0, true, 2},
        {"Escape ends the program", "\x1b\n", 1001, false, 1},
        {"end of input ends the program", "", 1001, false, 1},
        {"end of input after a wrong answer", "?\n", 1001, false, 2},
    };
    for (const Case& c : cases) {
        UpdateRun t;
        const std::string old = crlf("FILES=20\n");
        t.write_config(old);

        int rc = t.run(c.answers);

        EXPECT_EQ(rc, c.result) << c.label;
        EXPECT_EQ(t.count(question_2906), c.questions) << c.label;
        EXPECT_EQ(t.config() != old, c.replaced) << c.label;
        // A cancel is thrown out of ask_yes_no, past the places that turn config_changed off, so
        // the flag set by the pass is still on although nothing was replaced. After N it has been
        // cleared.
        EXPECT_EQ(t.installer.config.config_changed, c.replaced || t.ended) << c.label;
        const std::string& out = t.fake.console->out;
        if (c.result == 0 && !c.replaced) {
            EXPECT_NE(out.find("\nPlease read the \"Getting Started\" section of the User's Guide.\n"
                               "Changes may be required in the computer's environment.\n"),
                      std::string::npos)
                << c.label;
        }
        // The exception also skips the deletion of the temporary file at the end of
        // update_config_sys, which is why it is still there after a cancel but not after Y or N.
        if (t.ended) {
            EXPECT_TRUE(out.ends_with(cancelled)) << c.label;
            EXPECT_TRUE(host_file_exists(t.temp_path())) << c.label << ": the new version stays for the user";
        } else {
            EXPECT_FALSE(host_file_exists(t.temp_path())) << c.label;
        }
    }
}

// A backup counts as current when its size and its modification time in seconds match those of
// CONFIG.SYS. The bytes are not compared, so the rows vary size and time separately and use
// contents that show which file ended up as the backup.
TEST_F(ConfigUpdateTest, BackupByState) {
    enum class Bak { missing, current, other_time, other_size };
    struct Case {
        const char* label;
        Bak bak;
        const char* answers;
        bool asked;
        bool backup_is_old_config;  // else the old backup stays
    };
    const Case cases[] = {
        {"no backup yet: made without asking", Bak::missing, "Y\n", false, true},
        {"current backup: kept without asking", Bak::current, "Y\n", false, false},
        {"other time: asked, yes", Bak::other_time, "Y\nY\n", true, true},
        {"other time: asked, no", Bak::other_time, "Y\nn\n", true, false},
        {"other size: asked, yes", Bak::other_size, "Y\ny\n", true, true},
    };
    for (const Case& c : cases) {
        UpdateRun t;
        const std::string old = crlf("FILES=20\n");
        // Same size as the configuration, other bytes: only size and time
        // decide whether it is current.
        const std::string old_bak = c.bak == Bak::other_size ? crlf("FILES=30 REM\n") : crlf("FILES=99\n");
        t.write_config(old);
        if (c.bak != Bak::missing) {
            t.c_drive.write_file("config.bak", old_bak);
            // The row with another size keeps the same stamp, and the row with another time keeps
            // the same size, so each of the two conditions has to bring up the question by itself.
            kor::testing::set_host_mtime(t.bak_path(), c.bak == Bak::other_time ? stamp_1990 + 60 : stamp_1990);
        }

        EXPECT_EQ(t.run(c.answers), 0) << c.label;

        EXPECT_EQ(t.count(question_2901), c.asked ? 1 : 0) << c.label;
        EXPECT_EQ(read_host_file(t.bak_path()), c.backup_is_old_config ? old : old_bak) << c.label;
        // The copy keeps the stamp of its source. This matters to later runs: a backup stamped
        // with the current time would not match and would be asked about although it is fresh.
        if (c.backup_is_old_config) {
            EXPECT_EQ(kor::testing::host_mtime(t.bak_path()), stamp_1990) << c.label << ": the backup keeps the old stamp";
        }
        // Refusing to replace the old backup does not stop the update: the new configuration must
        // be in place in every row, including the one answered n.
        EXPECT_EQ(t.config(), crlf("FILES=20\n"
                                   "IOPL=YES\n"
                                   "DEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\n"
                                   "LIBPATH=C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\n"
                                   "SET PATH=C:\\SYSTEM.!kr\n"
                                   "DEVICE=C:\\OS2\\SERPT.sys\n"
                                   "DEVICE=C:\\MMEDIA\\VIDCARD.sys\n"
                                   "SET MMEDIA=C:\\MMEDIA\n"))
            << c.label;
    }
}

TEST_F(ConfigUpdateTest, EscapeAtBackupQuestionChangesNothing) {
    write_config(crlf("FILES=20\n"));
    // Five bytes against the ten of the configuration, so the backup is not current and the second
    // question is reached.
    c_drive.write_file("config.bak", "older");
    // The first line accepts the update and the second is the Escape at the backup question. At
    // that point nothing has been staged or renamed, so both files must be as they were.
    EXPECT_EQ(run("Y\n\x1b\n"), 1001);
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_EQ(read_host_file(bak_path()), "older");
}

TEST_F(ConfigUpdateTest, NewFileCarriesTheTemporaryFilesStamp) {
    write_config(crlf("FILES=20\n"));
    std::int64_t before = std::time(nullptr);
    ASSERT_EQ(run("Y\n"), 0);
    // Equality is allowed because the run can finish within the same second. A new file that had
    // taken over the old configuration's 1990 stamp would fail here.
    EXPECT_GE(kor::testing::host_mtime(config_path()), before);
    EXPECT_FALSE(host_file_exists(c_drive.path + "/CONFIG.!!"));
}

TEST_F(ConfigUpdateTest, FailedBackupLeavesConfigAlone) {
    write_config(crlf("FILES=20\n"));
    c_drive.make_dir("config.bak");  // cannot be replaced by a file
    // The directory can be looked up and does not carry the 1990 stamp, so it is taken for a
    // backup that is not current and a second Y is needed. The failure comes later, when the
    // staged copy is to take its place.
    EXPECT_EQ(run("Y\nY\n"), 1);
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_NE(fake.console->out.find("\nP13  Permission denied\n"), std::string::npos);
    EXPECT_FALSE(host_file_exists(c_drive.path + "/CONFIG.!!"));
    EXPECT_FALSE(installer.config.config_changed);
    EXPECT_FALSE(host_file_exists(temp_path()));
}

TEST_F(ConfigUpdateTest, FailedReplacementLeavesConfigAlone) {
    write_config(crlf("FILES=20\n"));
    // The original function is copied before the hook is installed, and the hook holds that copy.
    // Reading fake.host.rename_at inside the hook would make it call itself.
    auto real_rename = fake.host.rename_at;
    // Renames that replace a file fail with 13; others still reach the host. The staging file and
    // the temporary file must both be gone afterwards.
    fake.host.rename_at = [real_rename](int a, const std::string& from, int b, const std::string& to, bool replace) {
        return replace ? 13 : real_rename(a, from, b, to, replace);
    };
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_NE(fake.console->out.find("\nP13  Permission denied\n"), std::string::npos);
    EXPECT_FALSE(installer.config.config_changed);
    EXPECT_FALSE(host_file_exists(c_drive.path + "/CONFIG.!!"));
    EXPECT_FALSE(host_file_exists(temp_path()));
}

TEST_F(ConfigUpdateTest, FailedWriteOfNewVersionFailsBeforeAsking) {
    write_config(crlf("FILES=20\n"));
    // Reports zero bytes written along with error 28, as a full medium would. The first write to
    // fail is that of the temporary file, before any question.
    fake.host.write = [](int, const void*, std::size_t, std::size_t* put) {
        *put = 0;
        return 28;
    };
    EXPECT_EQ(run("Y\n"), 1);
    // The whole output is compared, so this also proves that the update question was not asked
    // after the failure.
    EXPECT_EQ(fake.console->out, "\nP28  The device is full\n");
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_FALSE(installer.config.config_changed);
    EXPECT_FALSE(host_file_exists(temp_path()));
}

TEST_F(ConfigUpdateTest, FailedReadOfConfigFailsBeforeAsking) {
    // Enough lines that the failing read comes after some were written.
    std::string text;
    for (int i = 0; i < 400; ++i) text += "REM line " + std::to_string(i) + "\r\n";
    write_config(text);
    // Matches no open file until the open hook has seen CONFIG.SYS, so that reads of other files
    // are not counted.
    int config_fd = -1;
    auto real_open = fake.host.open_at;
    fake.host.open_at = [&, real_open](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
        int rc = real_open(dir, name, flags, mode, fd);
        if (rc == 0 && name == "CONFIG.SYS") config_fd = *fd;
        return rc;
    };
    auto real_read = fake.host.read;
    int reads = 0;
    fake.host.read = [&, real_read](int fd, void* buf, std::size_t n, std::size_t* got) {
        // The count goes up only for reads of CONFIG.SYS, because the first condition is tested
        // before it. The first such read succeeds and the second returns 32, which leaves a partly
        // written temporary file that must be deleted and not offered to the user.
        if (fd == config_fd && ++reads > 1) return 32;
        return real_read(fd, buf, n, got);
    };
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(config(), text);
    EXPECT_EQ(fake.console->out.find(question_2906), std::string::npos);
    EXPECT_FALSE(host_file_exists(temp_path()));
}

// Another program changes C:\CONFIG.SYS while a question is open: the
// update would undo that change, so it is refused and nothing is replaced.
TEST_F(ConfigUpdateTest, AConfigurationChangedMeanwhileIsNotReplaced) {
    // Each kind of change is aimed at one part of the comparison: the size, the stamp, the inode,
    // or the status-change time when all the others agree.
    enum class Change { appended, touched, replaced_alike, edited_keeping_stamp };
    const struct {
        const char* label;
        int at_answer;  // the answer (1: question 2906, 2: question 2901) before which it changes
        Change change;
    } cases[] = {
        {"a line appended at the update question", 1, Change::appended},
        {"only its stamp changed", 1, Change::touched},
        {"another file of the same size and stamp", 1, Change::replaced_alike},
        {"a line appended at the backup question", 2, Change::appended},
        {"edited in place, same size, its stamp put back", 1, Change::edited_keeping_stamp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UpdateRun t;
        const std::string old = crlf("FILES=20\n");
        t.write_config(old);
        // Different in size from the configuration, so question 2901 comes up in the case that
        // needs it. The text also shows at the end that no new backup took its place.
        t.c_drive.write_file("config.bak", "the old backup");
        std::string now = old;
        int answers = 0;
        auto real_read_line = t.fake.host.read_line;
        // The change is made just before the chosen answer is delivered, when the configuration
        // has been read and the question is on the screen. The real function then supplies the
        // answer as usual.
        t.fake.host.read_line = [&, real_read_line](int capacity, std::string* line) {
            if (++answers == c.at_answer) {
                if (c.change == Change::appended) {
                    now = old + crlf("REM added meanwhile\n");
                    t.c_drive.write_file("CONFIG.SYS", now);
                } else if (c.change == Change::touched) {
                    kor::testing::set_host_mtime(t.config_path(), stamp_1990 + 2);
                } else if (c.change == Change::edited_keeping_stamp) {
                    // FILES=30 is as long as FILES=20, so after the stamp has been put back the
                    // size, the inode and the modification time all agree, and only the
                    // status-change time can show the edit.
                    now = crlf("FILES=30\n");
                    edit_in_place_keeping_stamp(t.config_path(), now, stamp_1990);
                } else {
                    now = crlf("FILES=30\n");
                    t.c_drive.write_file("other", now);
                    kor::testing::set_host_mtime(t.c_drive.path + "/other", stamp_1990);
                    // Renaming over CONFIG.SYS puts a different inode under the same name, with
                    // equal size and stamp.
                    std::rename((t.c_drive.path + "/other").c_str(), t.config_path().c_str());
                }
            }
            return real_read_line(capacity, line);
        };
        // A change at the first question is found before the backup is looked at, so the second Y
        // stays unread. A change at the second is found by the check that runs once the backup's
        // copy is staged, and the staging file must be removed again.
        EXPECT_EQ(t.run("Y\nY\n"), 1);
        EXPECT_EQ(t.config(), now);
        EXPECT_EQ(read_host_file(t.bak_path()), "the old backup");
        EXPECT_TRUE(t.fake.console->out.ends_with("P902  Cannot open c:\\config.sys \n")) << t.fake.console->out;
        EXPECT_FALSE(t.installer.config.config_changed);
        EXPECT_FALSE(host_file_exists(t.c_drive.path + "/CONFIG.!!"));
        EXPECT_FALSE(host_file_exists(t.temp_path()));
    }
}

TEST_F(ConfigUpdateTest, AFailedBackupKeepsTheOldBackupAndTheConfiguration) {
    write_config(crlf("FILES=20\n"));
    c_drive.write_file("config.bak", "the old backup");
    auto real_write = fake.host.write;
    // The count relies on these files being short enough to go out in one write each. With a
    // larger configuration the second write could still belong to the temporary file.
    int writes = 0;
    fake.host.write = [&, real_write](int fd, const void* b, std::size_t n, std::size_t* put) {
        // The first write is the temporary file's; the second, the backup's copy.
        if (++writes == 2) return 28;
        return real_write(fd, b, n, put);
    };
    EXPECT_EQ(run("Y\nY\n"), 1);
    EXPECT_EQ(read_host_file(bak_path()), "the old backup");
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_TRUE(fake.console->out.ends_with("\nP28  The device is full\n"));
    EXPECT_FALSE(host_file_exists(c_drive.path + "/CONFIG.!!"));
}

// Each new file is on the medium before a rename makes it count, and each
// rename is on the medium before the next step; a staging copy left by a run
// that was stopped is no obstacle.
TEST_F(ConfigUpdateTest, BackupAndReplacementAreForcedToTheMedium) {
    write_config(crlf("FILES=20\n"));
    c_drive.write_file("CONFIG.!!", "half a file from a run that was stopped");
    std::vector<std::string> order;
    auto real_rename = fake.host.rename_at;
    auto real_fstat = fake.host.fstat;
    // Records what is being synced and reports success without doing it. Folders are told from
    // files by the real fstat, and the folder of C: from others by its inode, so a sync of the
    // wrong folder would show up in the order.
    fake.host.sync = [&](int fd) {
        HostStat st;
        const bool dir = real_fstat(fd, &st) == 0 && st.is_dir;
        order.push_back(dir ? (st.inode == testing_inode(c_drive.path) ? "sync C:" : "sync a folder") : "sync file");
        return 0;
    };
    fake.host.rename_at = [&, real_rename](int a, const std::string& from, int b, const std::string& to, bool replace) {
        // Only renames that replace are recorded, which are the ones that put a finished file in
        // place.
        if (replace) order.push_back("rename onto " + to);
        return real_rename(a, from, b, to, replace);
    };
    EXPECT_EQ(run("Y\n"), 0);
    // The three steps of the backup are complete before those of CONFIG.SYS begin, so a run
    // stopped in between leaves the old configuration together with a whole backup.
    EXPECT_EQ(order, (std::vector<std::string>{"sync file", "rename onto config.bak", "sync C:", "sync file",
                                               "rename onto CONFIG.SYS", "sync C:"}));
    EXPECT_EQ(read_host_file(bak_path()), crlf("FILES=20\n"));
    EXPECT_NE(config(), crlf("FILES=20\n"));
    EXPECT_FALSE(host_file_exists(c_drive.path + "/CONFIG.!!"));
}

TEST_F(ConfigUpdateTest, AFailedSyncAfterTheRenameStillCountsAsAChange) {
    write_config(crlf("FILES=20\n"));
    int dir_syncs = 0;
    auto real_fstat = fake.host.fstat;
    fake.host.sync = [&](int fd) {
        HostStat st;
        const bool dir = real_fstat(fd, &st) == 0 && st.is_dir;
        // The first folder sync follows the rename of the backup and the second that of
        // CONFIG.SYS. Failing the second gives the one case where an error is reported although
        // the new configuration is already in place, hence -1 and not 1.
        return dir && ++dir_syncs == 2 ? 32 : 0;
    };
    EXPECT_EQ(run("Y\n"), -1);
    EXPECT_NE(config(), crlf("FILES=20\n"));
    EXPECT_TRUE(installer.config.config_changed) << "the reboot messages are still due";
    // The catalogue has no text for error 32, so the console shows its line for a missing message
    // instead.
    EXPECT_TRUE(fake.console->out.ends_with("\n\nP99  INTERNAL: Message 32 not in SKMSG.cnc.\n")) << fake.console->out;
}

TEST_F(ConfigUpdateTest, ASecondRunWaitsForNothingAndChangesNothing) {
    write_config(crlf("FILES=20\n"));
    FakeHost other = kor::testing::make_fake_host();
    kor::testing::map_drive(other.machine, 'C', {c_drive.path});
    DosLock held;
    ASSERT_EQ(lock_path(other.machine, "C:\\", &held), 0);
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(fake.console->out, "P907  C:\\CONFIG.SYS is being updated by another run; try again when it has finished.\n");
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_FALSE(host_file_exists(temp_path()));
    unlock_path(held);
    // The same installer succeeds once the lock is released, so the refused run left nothing
    // behind that would hinder a later one.
    EXPECT_EQ(run("Y\n"), 0);
}

// A lock call that fails for another reason than another run's lock ends
// the update before anything is read or written: going on unlocked could
// lose another run's update.
TEST_F(ConfigUpdateTest, ALockThatFailsForAnotherReasonChangesNothing) {
    write_config(crlf("FILES=20\n"));
    // Error 32 means neither a lock held by another run nor a missing folder, so it must take the
    // branch that shows the error and stops.
    fake.host.lock_fd = [](int) { return 32; };
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(fake.console->out, "\nP99  INTERNAL: Message 32 not in SKMSG.cnc.\n");
    EXPECT_EQ(config(), crlf("FILES=20\n"));
    EXPECT_FALSE(host_file_exists(temp_path()));
    EXPECT_FALSE(installer.config.config_changed);
}

TEST_F(ConfigUpdateTest, UndeletableTempFileGivesMinusOne) {
    write_config(crlf("FILES=20\n"));
    auto real_unlink = fake.host.unlink_at;
    fake.host.unlink_at = [real_unlink](int dir, const std::string& name) {
        // The comparison is exact, so the staging file CONFIG.!! can still be deleted and only the
        // removal of the temporary file fails. By then the replacement is done, which is why the
        // result is -1 and config_changed stays on.
        return name == "CONFIG.!" ? 13 : real_unlink(dir, name);
    };
    EXPECT_EQ(run("Y\n"), -1);
    EXPECT_NE(config(), crlf("FILES=20\n"));
    EXPECT_TRUE(fake.console->out.ends_with("\n\nP13  Permission denied\n")) << "the failure is not silent";
    EXPECT_TRUE(installer.config.config_changed) << "the reboot messages are still due";
}

TEST_F(ConfigUpdateTest, SelectionThenUpdateOnMediaWorkstation) {
    // An existing media installation on D: named by SET MMEDIA=: the media
    // directory is taken from it, and only the serial port driver is missing.
    write_config(fixture("os2_media.sys"));
    installer.settings.install_mode = true;
    installer.settings.audio_option = true;
    installer.settings.video_option = true;
    installer.settings.serial_option = true;
    // The constructor has already selected C:\MMEDIA. Clearing that choice makes
    // select_media_directory find the directory from the configuration.
    installer.media = MediaChoice{};
    select_media_directory(installer);
    // Stops the test here when the wrong directory was chosen, since the result of the update
    // depends on it.
    ASSERT_EQ(installer.media.media_dir, "D:\\KORMEDIA");

    EXPECT_EQ(run("Y\n"), 0);
    EXPECT_EQ(config(), fixture("os2_media_serial.expected"));
}

TEST_F(ConfigUpdateTest, SelectionThenUpdateWithNothingMissing) {
    write_config(fixture("os2_media.sys"));
    installer.settings.install_mode = true;
    // The constructor turned all parts on. With the serial part off, the driver missing from this
    // configuration is not needed, so neither the selection nor the update may print anything.
    installer.settings.serial_option = false;
    installer.media = MediaChoice{};
    select_media_directory(installer);
    EXPECT_EQ(run("Y\n"), 0);
    EXPECT_EQ(fake.console->out, "");
    EXPECT_EQ(config(), fixture("os2_media.sys"));
}

TEST(BuildConfigLine, KeyValueAndFile) {
    EXPECT_EQ(build_config_line("DEVICE=", "C:\\SYSTEM.!kr", "SNDDRV_A.sys"),
              "DEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\n");
    // An empty file name must not leave a backslash at the end of the directory.
    EXPECT_EQ(build_config_line("SET PATH=", "C:\\SYSTEM.!kr", ""), "SET PATH=C:\\SYSTEM.!kr\n");
}

// --- on real media ---------------------------------------------------------

// C: is a small file system of its own, mounted for the test; the new
// version is written on D:, so that only the replacement meets the medium.
struct RealMediumTest : ConfigUpdateTest {
    TempDir d_drive;
    // Set only once the mount has succeeded, so that TearDown after a skipped test does not
    // unmount anything.
    bool mounted = false;

    void SetUp() override {
        // The mount hides what the temp directory held, including the SYSTEM.!kr folder made by
        // the constructor. The configuration has to be written after this, and system_dir is moved
        // to D: below.
        if (::mount("tmpfs", c_drive.path.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a small file system as drive C: (" << std::strerror(errno)
                         << "); needs root with CAP_SYS_ADMIN";
        }
        mounted = true;
        kor::testing::map_drive(fake.machine, 'D', {d_drive.path});
        d_drive.make_dir("SYSTEM.!kr");
        installer.settings.system_dir = "D:\\SYSTEM.!kr";
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the temp directory is no longer a mount point
        // when it is cleaned up. MNT_DETACH lets the unmount succeed even if something on the
        // medium is still open.
        if (mounted) ::umount2(c_drive.path.c_str(), MNT_DETACH);
    }
    // Copies the configuration and gives the copy the same stamp, so that no backup is asked for
    // or made and the run goes straight to the replacement. Call it after write_config and while
    // the medium can still be written.
    void make_backup_current() {
        c_drive.write_file("config.bak", config());
        kor::testing::set_host_mtime(bak_path(), stamp_1990);
    }
    void fill_medium() {
        std::ofstream filler(c_drive.path + "/FILLER", std::ios::binary);
        const std::string block(4096, 'F');
        // Flushing after each block makes a failed write show at once instead of staying in the
        // stream's buffer. The loop ends at the first block that no longer fits.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    void remount_read_only() {
        // Remounting keeps the files already on the medium, so the configuration and its backup
        // must be written first.
        ASSERT_EQ(::mount("tmpfs", c_drive.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
            << std::strerror(errno);
    }
};

TEST_F(RealMediumTest, FullMediumKeepsOldConfigWhole) {
    const std::string old = fixture("os2_desktop.sys");
    write_config(old);
    make_backup_current();
    fill_medium();
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(config(), old);
    EXPECT_FALSE(host_file_exists(c_drive.path + "/CONFIG.!!"));
    // The temporary file is on D:, which still has room, so writing the new version succeeds and
    // the failure comes from the staging copy on C:. Both files must be cleaned up.
    EXPECT_FALSE(host_file_exists(d_drive.path + "/SYSTEM.!kr/CONFIG.!"));
}

// Without a current backup the first copy to C: is the backup's. Its failure must end the update
// before CONFIG.SYS is touched, and no partial config.bak may remain.
TEST_F(RealMediumTest, FullMediumFailsTheBackupFirst) {
    const std::string old = fixture("os2_desktop.sys");
    write_config(old);
    fill_medium();
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(config(), old);
    EXPECT_FALSE(host_file_exists(bak_path()));
}

TEST_F(RealMediumTest, ReadOnlyMediumKeepsOldConfig) {
    const std::string old = fixture("os2_desktop.sys");
    write_config(old);
    make_backup_current();
    remount_read_only();
    EXPECT_EQ(run("Y\n"), 1);
    EXPECT_EQ(config(), old);
    // The configuration can still be read from the read-only medium; what fails is opening a file
    // for writing on it.
    EXPECT_NE(fake.console->out.find("\nP23  Unable to open output file\n"), std::string::npos);
}

}  // namespace
}  // namespace kor::storykit
