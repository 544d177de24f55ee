/*
 * Checks how the media directory is chosen from a C:\CONFIG.SYS built for the case in a temporary
 * directory mapped as drive C:. The tables set the machine mode, the start options and the bytes
 * of the file, run select_media_directory and compare the drive, the name, both built paths and
 * the target drive it leaves behind. The single tests cover the message for a file that is not
 * there, a read that fails midway, DOS mode and the cut of a long value. The scan sets its found
 * flags but does not clear them, so each table row needs a new Installer.
 */
#include "storykit/media_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storykit/testing/config_fixture.h"
#include "tests/support/fake_host.h"

namespace kor::storykit {
namespace {

using kor::testing::FakeHost;
using kor::testing::TempDir;

using fixtures::crlf;
using fixtures::fixture;

struct MediaDirTest : ::testing::Test {
    FakeHost fake = kor::testing::make_fake_host();
    TempDir c_drive;
    Installer installer;

    MediaDirTest() {
        kor::testing::map_drive(fake.machine, 'C', {c_drive.path});
        installer.console = fake.with(catalogue_b());
        installer.settings.source_drive = "A:";
        installer.settings.target_drive = "C:";
    }
    void write_config(const std::string& bytes) { c_drive.write_file("CONFIG.SYS", bytes); }
};

// One row of the selection table. machine_mode is the number form of MachineMode: with 0, DOS, the
// file is not read, while 1 and 2 both read it. The source drive is A: in every row and so has no
// column.
struct SelectionCase {
    const char* label;
    std::optional<std::string> config;  // bytes of C:\CONFIG.SYS; nullopt: no file
    int machine_mode;
    bool install_mode;
    // Zero means a fixed target. The value matters only outside install mode, where a found SET
    // MMEDIA= puts the media directory on the source drive if the target is fixed and leaves it on
    // the target if not.
    int target_removable;
    const char* target_before;
    const char* media_dir;     // expected
    // Keeps the letter case of the value, unlike media_dir: d:\media gives target d: but directory
    // D:\MEDIA, since the target is set before the drive is upper-cased.
    const char* target_after;  // expected
};

std::vector<SelectionCase> selection_cases() {
    // In the copy rows only the presence of this value counts, not its text: with a fixed target
    // the result is A:\MMEDIA, built from the source drive and the default name.
    const std::string d_media = crlf("SET MMEDIA=D:\\MEDIA\n");
    return {
        {"dos: nothing read, install", d_media, 0, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"dos: copy to removable", d_media, 0, false, 1, "A:", "A:\\MMEDIA", "A:"},
        {"dos: copy to fixed", d_media, 0, false, 0, "D:", "D:\\MMEDIA", "D:"},
        {"install: value names drive and directory", crlf("set mmedia=d:\\media\n"), 1, true, 0, "C:",
         "D:\\MEDIA", "d:"},
        {"install: no setting", crlf("FILES=20\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"install: no file", std::nullopt, 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"copy to fixed target: source drive", d_media, 1, false, 0, "C:", "A:\\MMEDIA", "C:"},
        {"copy to removable target", d_media, 1, false, 1, "B:", "B:\\MMEDIA", "B:"},
        {"copy without setting", crlf("REM\n"), 1, false, 0, "D:", "D:\\MMEDIA", "D:"},
        {"copy: any value counts", crlf("SET MMEDIA=MEDIA\n"), 1, false, 0, "C:", "A:\\MMEDIA", "C:"},
        {"dos box reads the file", crlf("SET MMEDIA=E:\\BOX\n"), 2, true, 0, "C:", "E:\\BOX", "E:"},
        {"last line wins", crlf("SET MMEDIA=D:\\FIRST\nSET MMEDIA=E:\\SECOND\n"), 1, true, 0, "C:",
         "E:\\SECOND", "E:"},
        {"value ends at semicolon", crlf("SET MMEDIA=C:\\MMEDIA;D:\\X\n"), 1, true, 0, "D:", "C:\\MMEDIA", "C:"},
        {"tab between SET and name", crlf("SET\tMMEDIA=E:\\TAB\n"), 1, true, 0, "C:", "E:\\TAB", "E:"},
        {"blanks around keyword and =", crlf("   set  mmedia = f:\\kor\\media  \n"), 1, true, 0, "C:",
         "F:\\KOR\\MEDIA", "f:"},
        {"last line without line end", "REM\r\nSET MMEDIA=G:\\END", 1, true, 0, "C:", "G:\\END", "G:"},
        {"trailing backslash dropped", crlf("SET MMEDIA=D:\\MEDIA\\\n"), 1, true, 0, "C:", "D:\\MEDIA", "D:"},
        {"empty value keeps earlier one", crlf("SET MMEDIA=D:\\GOOD\nSET MMEDIA=\n"), 1, true, 0, "C:",
         "D:\\GOOD", "D:"},
        {"empty value alone is absent", crlf("SET MMEDIA=\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"install: no drive", crlf("SET MMEDIA=MEDIA\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"install: no backslash", crlf("SET MMEDIA=D:MEDIA\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"install: root only", crlf("SET MMEDIA=D:\\\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"install: short value", crlf("SET MMEDIA=D:\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"REM line ignored", crlf("REM SET MMEDIA=D:\\X\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"keyword alone on its line", crlf("SET\nMMEDIA=D:\\X\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"other SET name", crlf("SET MMEDIAX=D:\\X\n"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
        {"nothing read after Ctrl-Z", crlf("FILES=20\n\x1aSET MMEDIA=D:\\X\n"), 1, true, 0, "C:", "C:\\MMEDIA",
         "C:"},
        {"tail of a long line is no line", crlf("REM " + std::string(250, 'x') + "SET MMEDIA=D:\\X\n"), 1, true,
         0, "C:", "C:\\MMEDIA", "C:"},
        {"fixture with a media installation", fixture("os2_media.sys"), 1, true, 0, "C:", "D:\\KORMEDIA", "d:"},
        {"fixture without one", fixture("os2_desktop.sys"), 1, true, 0, "C:", "C:\\MMEDIA", "C:"},
    };
}

TEST(MediaDir, ChoosesDriveAndNameByTable) {
    for (const SelectionCase& c : selection_cases()) {
        FakeHost f = kor::testing::make_fake_host();
        TempDir c_dir;
        kor::testing::map_drive(f.machine, 'C', {c_dir.path});
        f.machine.mode = static_cast<MachineMode>(c.machine_mode);
        // With nullopt the open fails with 2, which counts as a file without lines, so the
        // selection goes on with the defaults.
        if (c.config) c_dir.write_file("CONFIG.SYS", *c.config);
        Installer in;
        in.console = f.with(catalogue_b());
        in.settings.source_drive = "A:";
        in.settings.target_drive = c.target_before;
        in.settings.install_mode = c.install_mode;
        in.settings.target_removable = c.target_removable;

        select_media_directory(in);

        // The other expected values are cut from this one string: D:\MEDIA gives drive D:, name
        // MEDIA and DLL directory D:\MEDIA\DLL. A row's media_dir must therefore begin with an
        // upper-case letter, a colon and a backslash.
        std::string dir = c.media_dir;
        EXPECT_EQ(in.media.media_dir, dir) << c.label;
        EXPECT_EQ(in.media.media_dll_dir, dir + "\\DLL") << c.label;
        EXPECT_EQ(in.media.media_drive, dir.substr(0, 2)) << c.label;
        EXPECT_EQ(in.media.media_name, dir.substr(3)) << c.label;
        EXPECT_EQ(in.settings.target_drive, c.target_after) << c.label;
        // The scan stores the mode before its early return for DOS, so this holds for the rows
        // that read nothing as well.
        EXPECT_EQ(mode_number(in.os_mode), c.machine_mode) << c.label;
        EXPECT_TRUE(in.media.selected) << c.label;
        if (c.config) {
            EXPECT_EQ(kor::testing::read_host_file(c_dir.path + "/CONFIG.SYS"), *c.config)
                << c.label << ": the file is only read";
        }
    }
}

// vidstart is the expected value of both the found flag and the video option, because the option
// starts on and is cleared only when the driver is not found.
struct VideoCase {
    const char* label;
    const char* config;  // bytes of C:\CONFIG.SYS
    bool vidstart;
};

TEST(MediaDir, VideoOptionNeedsVidstartDriver) {
    // The last part of the path must match as a whole, without regard to case.
    // C:\VIDSTART.SYS\DRIVER.SYS ends in DRIVER.SYS and C:\VIDSTART.SYS.OLD in VIDSTART.SYS.OLD,
    // so neither counts. Text after a blank, such as /X, is not part of the path.
    const VideoCase cases[] = {
        {"options after a blank", "DEVICE=C:\\OS2\\VIDSTART.SYS /X\r\n", true},
        {"lower case with blanks", "device = c:\\vidstart.sys\r\n", true},
        {"no directory", "DEVICE=VIDSTART.SYS\r\n", true},
        {"drive without directory", "DEVICE=C:VIDSTART.SYS\r\n", true},
        {"forward slashes", "DEVICE=C:/OS2/vidstart.sys\r\n", true},
        {"tab after =", "DEVICE=\tC:\\VIDSTART.SYS\r\n", true},
        {"last line without line end", "REM\r\nDEVICE=C:\\OS2\\VIDSTART.SYS", true},
        {"short extension", "DEVICE=C:\\VIDSTART.SY\r\n", false},
        {"longer name", "DEVICE=C:\\VIDSTART.SYS.OLD\r\n", false},
        {"directory of that name", "DEVICE=C:\\VIDSTART.SYS\\DRIVER.SYS\r\n", false},
        {"REM line", "REM DEVICE=C:\\VIDSTART.SYS\r\n", false},
        {"other statement", "RUN=C:\\VIDSTART.SYS\r\n", false},
        {"DEVICE without path", "DEVICE=\r\nDEVICE\r\n", false},
    };
    for (const VideoCase& c : cases) {
        FakeHost f = kor::testing::make_fake_host();
        TempDir c_dir;
        kor::testing::map_drive(f.machine, 'C', {c_dir.path});
        c_dir.write_file("CONFIG.SYS", c.config);
        Installer in;
        in.console = f.with(catalogue_b());
        in.settings.target_drive = "C:";
        in.settings.video_option = true;

        select_media_directory(in);

        EXPECT_EQ(in.media.vidstart_found, c.vidstart) << c.label;
        EXPECT_EQ(in.settings.video_option, c.vidstart) << c.label;
    }
}

// The selection can clear the option but not set it. Here it is off from the start, and finding
// the driver must not switch on a part that was not selected.
TEST_F(MediaDirTest, VideoOptionOffStaysOff) {
    write_config("DEVICE=C:\\OS2\\VIDSTART.SYS\r\n");
    select_media_directory(installer);
    EXPECT_TRUE(installer.media.vidstart_found);
    EXPECT_FALSE(installer.settings.video_option);
}

// Under DOS the scan returns true before it opens the file, so the choice still runs, with both
// found flags false. That clears the video option although the file on disk names the driver.
TEST_F(MediaDirTest, DosSwitchesVideoOffWithoutReading) {
    fake.machine.mode = MachineMode::dos;
    write_config("DEVICE=C:\\OS2\\VIDSTART.SYS\r\nSET MMEDIA=D:\\MEDIA\r\n");
    installer.settings.video_option = true;
    installer.settings.install_mode = true;
    select_media_directory(installer);
    EXPECT_FALSE(installer.media.vidstart_found);
    EXPECT_FALSE(installer.media.mmedia_found);
    EXPECT_FALSE(installer.settings.video_option);
    EXPECT_EQ(fake.console->out, "");
}

// Open result 2 shows the message yet lets the selection go on. Without a found value the drive
// stays the target C: and the name the default.
TEST_F(MediaDirTest, MissingFileIsReportedAndCountsAsEmpty) {
    installer.settings.video_option = true;
    select_media_directory(installer);
    EXPECT_EQ(fake.console->out, "P902  Cannot open c:\\config.sys \n");
    EXPECT_EQ(installer.media.media_dir, "C:\\MMEDIA");
    EXPECT_FALSE(installer.settings.video_option);
}

// A read error is no end of the file: what the rest says is unknown, and a
// guess would put the media files where the configuration does not look.
TEST_F(MediaDirTest, AReadErrorAfterTheOpenEndsTheSelection) {
    std::string text = crlf("FILES=20\n");
    for (int i = 0; i < 600; ++i) text += crlf("REM filler line\n");
    write_config(text + crlf("SET MMEDIA=D:\\MEDIA\n"));
    installer.settings.install_mode = true;
    int reads = 0;
    auto real_read = fake.host.read;
    fake.host.read = [&, real_read](int fd, void* buf, std::size_t n, std::size_t* got) {
        // The first read passes through and the second returns error 32, so the scan fails after
        // the open has worked.
        return ++reads == 2 ? 32 : real_read(fd, buf, n, got);
    };
    EXPECT_FALSE(select_media_directory(installer));
    EXPECT_EQ(fake.console->out, "P902  Cannot open c:\\config.sys \n");
    // The failed scan returns before choose_drive_and_name, so neither the selected mark nor the
    // target drive changes.
    EXPECT_FALSE(installer.media.selected);
    EXPECT_EQ(installer.settings.target_drive, "C:");
    fake.host.read = real_read;
    fake.console->out.clear();
    // The same installer can run again because each scan opens the file anew and starts at its
    // first line.
    EXPECT_TRUE(select_media_directory(installer));
    EXPECT_EQ(installer.media.media_dir, "D:\\MEDIA") << "read whole, the file names its directory";
}

TEST_F(MediaDirTest, MissingFileUnderDosIsNotReported) {
    fake.machine.mode = MachineMode::dos;
    select_media_directory(installer);
    EXPECT_EQ(fake.console->out, "");
}

TEST_F(MediaDirTest, LongValueIsCutToTheNameBuffer) {
    // The value may fill most of a 254-character line; the name keeps at
    // most 143 characters of it, counted from the drive letter.
    std::string value = "D:\\" + std::string(200, 'm');
    // SET MMEDIA= and the 203 characters of the value make 214, which fits in a line, so the cut
    // seen here is that of the name and not of the line.
    write_config("SET MMEDIA=" + value + "\r\n");
    installer.settings.install_mode = true;
    select_media_directory(installer);
    // The 143 characters kept, less the three of D:\, leave 140 for the name.
    EXPECT_EQ(installer.media.media_name, std::string(140, 'M'));
    EXPECT_EQ(installer.media.media_dir, "D:\\" + std::string(140, 'M'));
}

// The same text can count in one mode only: X is enough when copying, where presence alone
// matters, but not when installing, where the value must give a drive and a directory. D: with two
// backslashes has four characters and passes the length test, yet holds nothing but backslashes
// from the fourth on.
TEST(MediaValue, CountsByForm) {
    struct Case {
        const char* value;
        bool install_mode;
        bool counts;
    };
    const Case cases[] = {
        {"", false, false},        {"", true, false},       {"X", false, true},
        {"X", true, false},        {"d:\\m", true, true},   {"D:\\", true, false},
        {"D:\\\\", true, false},   {"1:\\M", true, false},  {"D:/M", true, false},
        {"D:MEDIA", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(media_value_counts(c.value, c.install_mode), c.counts)
            << "'" << c.value << "' install " << c.install_mode;
    }
}

}  // namespace
}  // namespace kor::storykit
