/*
 * Runs install_file, run_installation and prepare_media_dirs against a fake host whose drives are
 * directories, and compares the screen text character for character, so a moved line break fails a
 * test. Installing prepares the state for single files; Installation adds a diskette with a bill
 * for whole runs. Keys are queued with input before the call, and each key pressed at a request
 * also brings the next diskette into the drive. Failures come from free-space figures, removed
 * directories or replaced host functions.
 */
#include "storykit/installation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "storykit/testing/installer_fixture.h"

namespace kor::storykit {
namespace {

using testing::InstallerFixture;

// Pads the source to 28 columns: A:\system.!kr\ONE.DLL has 21 characters and gets 7 blanks. A
// source of 28 or more is kept whole, without padding.
std::string copy_line(const std::string& source, const std::string& directory) {
    std::string padded = source.size() < 28 ? source + std::string(28 - source.size(), ' ') : source;
    return "  Copy   " + padded + " to " + directory + "\n";
}

std::string request(const char* kind, int number, const char* drive) {
    return std::string("Insert ") + kind + " diskette " + std::to_string(number) + " in drive " + drive +
           "\nPress any key to continue.\n";
}

// Starts with a line break because it follows the request that was cancelled.
const std::string cancelled = "\nP29  KOR storykit terminated.\n";

// Installing single files; by default from a three-diskette A: onto C:.
struct Installing : InstallerFixture {
    // Fills in by hand the directory names that run_installation would set, and makes the system
    // directory, since install_file is called directly and expects both.
    explicit Installing(int source_volumes = 3) {
        map('A', source_volumes);
        map('C');
        Settings& s = settings();
        s.source_drive = "A:";
        s.target_drive = "C:";
        s.install_mode = true;
        s.source_removable = 1;
        s.target_is_large = true;
        installer.install.target_system_dir = "C:\\system.!kr";
        installer.install.target_copy_dir = "C:\\copy.!ap";
        root.make_dir("C1/system.!kr");
    }
    // Copy mode from a fixed C: onto an A: of `volumes` diskettes.
    void onto_diskettes(int volumes) {
        // Call this before install, which builds the source path from the current settings. Each
        // diskette reports 1 << 20 = 1,048,576 free bytes until a test lowers the figure. Only the
        // first one gets directories, so whatever a later one has was made by the code under test.
        map('A', volumes);
        Settings& s = settings();
        s.source_drive = "C:";
        s.target_drive = "A:";
        s.install_mode = false;
        s.source_removable = 0;
        s.target_removable = 1;
        installer.install.target_system_dir = "A:\\system.!kr";
        installer.install.target_copy_dir = "A:\\copy.!ap";
        for (int n = 1; n <= volumes; ++n) free_bytes[volume('A', n)] = 1 << 20;
        root.make_dir("A1/system.!kr");
        root.make_dir("A1/copy.!ap");
    }
    bool install(const std::string& text) {
        BillLine line = parse_bill_line(text);
        return install_file(installer, bill_source_path(settings(), line), line);
    }
};

// ONE.DLL is on diskette 3 and TWO.DLL on diskette 1. Key x brings diskette 2, the wrong one, so
// number 2 is asked for again; y brings diskette 3 and the copy runs. TWO.DLL starts a new series
// with number 3, and z brings the drive round to diskette 1. The number shown is thus a count of
// series, not the diskette's own.
TEST(InstallFile, SourceDiskettesAreAskedForOncePerSeries) {
    Installing t;
    t.write('A', "system.!kr/ONE.DLL", "one", 3);
    t.write('A', "system.!kr/TWO.DLL", "two", 1);
    t.input("xyz");
    EXPECT_TRUE(t.install("F P system.!kr   ONE      DLL"));
    EXPECT_TRUE(t.install("F P system.!kr   TWO      DLL"));
    EXPECT_EQ(t.out(), "\n" + request("source", 2, "A:") +
                           "\nP20  File A:\\system.!kr\\ONE.DLL not found.  Incorrect diskette volume.\n" +
                           request("source", 2, "A:") + copy_line("A:\\system.!kr\\ONE.DLL", "C:\\system.!kr") +
                           "\n" + request("source", 3, "A:") +
                           copy_line("A:\\system.!kr\\TWO.DLL", "C:\\system.!kr"));
    // Three requests but two beeps: the beep belongs to the series, not to the request.
    EXPECT_EQ(t.fake.console->bells, 2);
    EXPECT_EQ(t.read('C', "system.!kr/ONE.DLL"), "one");
    EXPECT_EQ(t.read('C', "system.!kr/TWO.DLL"), "two");
}

// An empty input stands for the end of input, which must act like the Escape key: the request, the
// cancel message and no copy.
TEST(InstallFile, EscapeOrEndOfInputAtTheSourceRequestCancels) {
    for (const std::string input : {"\x1b", ""}) {
        Installing t;
        t.write('A', "system.!kr/ONE.DLL", "one", 2);
        t.input(input);
        EXPECT_FALSE(t.install("F P system.!kr   ONE      DLL"));
        EXPECT_EQ(t.out(), "\n" + request("source", 2, "A:") + cancelled) << "input " << input.size();
        EXPECT_EQ(drive_of(t.fake.machine.drives, 'A')->current, 0u);  // no medium change on a cancel
    }
}

// On a fixed source there is nothing to change, so the message comes without a request and without
// a line break before it.
TEST(InstallFile, MissingFileOnAFixedSource) {
    Installing t;
    t.settings().source_removable = 0;
    EXPECT_FALSE(t.install("F P system.!kr   ONE      DLL"));
    EXPECT_EQ(t.out(), "P22  File A:\\system.!kr\\ONE.DLL is listed in KOR.bom but it cannot be found.\n");
}

// The file has 100 bytes. Diskette 1 has 100 free, which is not enough; key a brings the empty
// drive, b brings 99 free, and c brings 101, which fits. The number stays 2 throughout, as all
// three requests belong to one series.
TEST(InstallFile, TargetDiskettesUntilTheFileFitsThenOnlyTheSystemDirectoryIsMade) {
    Installing t;
    t.onto_diskettes(4);
    t.write('C', "system.!kr/BIG.DLL", std::string(100, 'b'));
    t.write('C', "copy.!ap/STORY.CFG", "story");
    t.free_bytes[t.volume('A', 1)] = 100;  // an equal size does not fit
    ::rmdir(t.volume('A', 2).c_str());     // an empty drive: counts as no room
    t.free_bytes[t.volume('A', 3)] = 99;
    t.free_bytes[t.volume('A', 4)] = 101;
    t.input("abc");
    EXPECT_TRUE(t.install("F P system.!kr   BIG      DLL"));
    // These 5 bytes fit into the 101 reported, so no diskette is asked for. Diskette 4 has no
    // copy.!ap directory, however, and the copy fails after its copy line has been shown.
    EXPECT_FALSE(t.install("F P copy.!ap     STORY    CFG"));
    const std::string too_small = "P12  Target diskette is not large enough for file C:\\system.!kr\\BIG.DLL\n";
    EXPECT_EQ(t.out(), "\n" + request("target", 2, "A:") + "Drive A: is not ready.\n" + too_small + "\n" +
                           request("target", 2, "A:") + too_small + "\n" + request("target", 2, "A:") +
                           copy_line("C:\\system.!kr\\BIG.DLL", "A:\\system.!kr") +
                           copy_line("C:\\copy.!ap\\STORY.CFG", "A:\\copy.!ap") +
                           "\nP23  Unable to open output file\n");
    EXPECT_EQ(t.fake.console->bells, 1);
    EXPECT_EQ(t.read('A', "system.!kr/BIG.DLL", 4), std::string(100, 'b'));
    EXPECT_FALSE(t.exists('A', "copy.!ap", 4));
}

// Each file has 3 bytes, and 3 free bytes are too few. ONE.DLL moves on to diskette 2 with k;
// lowering that figure to 3 makes TWO.DLL ask for number 3, although the drive has only two
// diskettes, and Escape ends it.
TEST(InstallFile, TargetNumberRisesBySeriesAndEscapeCancels) {
    Installing t;
    t.onto_diskettes(2);
    t.write('C', "system.!kr/ONE.DLL", "one");
    t.write('C', "system.!kr/TWO.DLL", "two");
    t.free_bytes[t.volume('A', 1)] = 3;
    t.input("k\x1b");
    EXPECT_TRUE(t.install("F P system.!kr   ONE      DLL"));
    t.free_bytes[t.volume('A', 2)] = 3;
    EXPECT_FALSE(t.install("F P system.!kr   TWO      DLL"));
    EXPECT_EQ(t.out(), "\n" + request("target", 2, "A:") + copy_line("C:\\system.!kr\\ONE.DLL", "A:\\system.!kr") +
                           "\n" + request("target", 3, "A:") + cancelled);
}

// On C: the 3 bytes meet 2 free ones, and a fixed target cannot be changed. Q: is not mapped, so
// the query itself fails and its own message must stand alone, without the one for a full target.
TEST(InstallFile, NoRoomOnAFixedTargetOrNoFreeSpaceFigure) {
    struct Case {
        std::string target;
        std::string shown;
    };
    const Case cases[] = {
        {"C:", "P23  Unable to open output file\n"},
        {"Q:", "Drive Q: is not valid.\n"},
    };
    for (const Case& c : cases) {
        Installing t;
        t.write('A', "system.!kr/ONE.DLL", "one");
        t.free_bytes[t.volume('C')] = 2;
        t.settings().target_drive = c.target;
        EXPECT_FALSE(t.install("F P system.!kr   ONE      DLL"));
        EXPECT_EQ(t.out(), c.shown) << c.target;
    }
}

// The rows cover the order of the tests in destination_of: copy.!ap beats code W, upper case does
// not match, and W and Y count only with media wanted. line_first is expected for every
// destination but the system directory.
TEST(InstallFile, DestinationsAndWhenTheCopyLineIsShown) {
    struct Case {
        std::string line;
        bool media_wanted;
        std::string directory;
        bool line_first;
    };
    const Case cases[] = {
        {"F P copy.!ap     STORY    CFG", false, "C:\\copy.!ap", true},
        {"F W copy.!ap     STORY    CFG", true, "C:\\copy.!ap", true},
        {"F P COPY.!AP     STORY    CFG", false, "C:\\system.!kr", false},
        {"F W media        STORY    CFG", true, "C:\\MEDIA", true},
        {"F Y media        STORY    CFG", true, "C:\\MEDIA\\DLL", true},
        {"F W media        STORY    CFG", false, "C:\\system.!kr", false},
        {"F P media        STORY    CFG", true, "C:\\system.!kr", false},
    };
    for (const Case& c : cases) {
        Installing t;
        Settings& s = t.settings();
        s.install_mode = false;
        s.media_wanted = c.media_wanted;
        t.installer.install.target_media_dir = "C:\\MEDIA";
        t.installer.install.target_media_dll_dir = "C:\\MEDIA\\DLL";
        t.root.make_dir("C1/copy.!ap");
        t.root.make_dir("C1/MEDIA/DLL");
        BillLine line = parse_bill_line(c.line);
        std::string source = "A:\\" + line.directory + "\\STORY.CFG";
        t.write('A', line.directory + "/STORY.CFG", "story");
        bool shown_at_open = false;
        auto real_open = t.fake.host.open_at;
        // Looks at the screen at the moment a file is opened for writing: text already there means
        // that the copy line came before the copy. The final text alone could not tell the two
        // orders apart.
        t.fake.host.open_at = [&](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
            if ((flags & host_access_mask) == host_write) shown_at_open = !t.out().empty();
            return real_open(dir, name, flags, mode, fd);
        };
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(install_file(t.installer, source, line));
        EXPECT_EQ(t.out(), copy_line(source, c.directory));
        EXPECT_EQ(shown_at_open, c.line_first);
        // Drops the drive prefix, 3 characters, and turns the backslashes round: C:\MEDIA\DLL
        // becomes MEDIA/DLL on the host.
        std::string host_dir = c.directory.substr(3);
        for (char& ch : host_dir) ch = ch == '\\' ? '/' : ch;
        EXPECT_EQ(t.read('C', host_dir + "/STORY.CFG"), "story");
    }
}

// Whole installations on the fake host: A: a small diskette, C: large.
struct Installation : Installing {
    // The bill has a heading, one file for the system directory and one for copy.!ap. The system
    // directory made by Installing is removed again, so run_installation has to make it and the
    // failure tests can tell whether it was left behind.
    Installation() : Installing(1) {
        write('A', "copy.!ap/storykit.def", "C A 1\r\n");
        write('A', "system.!kr/storykit.exe", "the installer");
        write('A', "system.!kr/ONE.DLL", "one");
        write('A', "copy.!ap/STORY.CFG", "story");
        write('A', "system.!kr/KOR.bom",
              "M Base files\r\nF P system.!kr   ONE      DLL\r\nF P copy.!ap     STORY    CFG\r\n");
        ::rmdir(volume('C').append("/system.!kr").c_str());
    }
    int run() { return run_installation(installer); }
};

// The whole path without a diskette change: the single beep is the one after the files are
// installed. Under DOS the missing CONFIG.SYS does not fail the run.
TEST(RunInstallation, FromADisketteOntoAHardDiskUnderDos) {
    Installation t;
    t.fake.machine.mode = MachineMode::dos;
    EXPECT_EQ(t.run(), 0);
    // One line break before the configuration update, one before its closing lines.
    EXPECT_EQ(t.out(), "\nBase files\n\n" + copy_line("A:\\system.!kr\\ONE.DLL", "C:\\system.!kr") +
                           "\n\nPlease read the \"Getting Started\" section of the User's Guide.\n"
                           "Changes may be required in the computer's environment.\n"
                           "\nStorykit completed successfully.\n");
    EXPECT_EQ(t.settings().system_dir, "C:\\SYSTEM.!kr");
    EXPECT_EQ(t.read('C', "system.!kr/KOR.bom"), t.read('A', "system.!kr/KOR.bom"));
    EXPECT_EQ(t.read('C', "system.!kr/ONE.DLL"), "one");
    EXPECT_FALSE(t.exists('C', "copy.!ap"));  // passed over in install mode
    EXPECT_FALSE(t.exists('C', "install.exe"));
    EXPECT_FALSE(t.exists('C', "kor.!"));
    EXPECT_EQ(t.fake.console->bells, 1);
}

// The files are in place by the time the update fails, so the copy line appears, yet the run
// returns 1 and does not report completion.
TEST(RunInstallation, ConfigurationUpdateFailureEndsWithoutClosingMessages) {
    Installation t;  // OS/2, and no C:\CONFIG.SYS
    EXPECT_EQ(t.run(), 1);
    EXPECT_EQ(t.out(), "\nBase files\n\n" + copy_line("A:\\system.!kr\\ONE.DLL", "C:\\system.!kr") +
                           "\nP902  Cannot open c:\\config.sys \n");
}

// The closing messages tell what the update did: a reboot after a change,
// the guide's note when a change was left to the user (a search path too
// long to take the system directory), and both when both happened. A
// temporary file that cannot be deleted after the replacement ends the run
// as a failure, yet the user still learns that a reboot is needed.
TEST(RunInstallation, ClosingMessagesFollowWhatTheUpdateDid) {
    // The path value has 7 + 235 = 242 characters, too many for the system directory to be added.
    const std::string long_path = "SET PATH=C:\\OS2;" + std::string(235, 'P') + "\r\n";
    const std::string asked = "\nP903  The C:\\CONFIG.SYS file needs to be changed.\n"
                              "Do you want to automatically update it (Y/N)? \n\n";
    const std::string reboot = "\nTo make the changes effective your computer must be rebooted.\n"
                               "Press and hold the Alt and Ctrl keys and then press the Del key.\n";
    const std::string guide = "\nPlease read the \"Getting Started\" section of the User's Guide.\n"
                              "Changes may be required in the computer's environment.\n";
    const std::string completed = "\nStorykit completed successfully.\n";
    // FILES=20 alone leads to a question and a change. IOPL=YES with the system directory already
    // in LIBPATH leaves nothing to ask about, so only the long path remains and the guide's note
    // follows. With IOPL=NO the question comes, and N turns the change down without suppressing
    // the note.
    const struct {
        const char* label;
        std::string config;
        const char* answers;
        bool temp_stays;
        int result;
        std::string shown;  // after the line break before the update
    } cases[] = {
        {"a change", "FILES=20\r\n", "Y\n", false, 0, asked + reboot + completed},
        {"a change and a path too long", "IOPL=NO\r\nLIBPATH=C:\\SYSTEM.!kr;\r\n" + long_path, "Y\n", false, 0,
         asked + reboot + guide + completed},
        {"only a path too long: nothing asked", "IOPL=YES\r\nLIBPATH=C:\\SYSTEM.!kr;\r\n" + long_path, "", false, 0,
         guide + completed},
        {"declined: the note once", "IOPL=NO\r\nLIBPATH=C:\\SYSTEM.!kr;\r\n" + long_path, "N\n", false, 0,
         asked + guide + completed},
        {"temporary file left after the replacement", "FILES=20\r\n", "Y\n", true, -1,
         asked + "\nP13  Permission denied\n" + reboot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Installation t;
        t.write('C', "CONFIG.SYS", c.config);
        t.input(c.answers);
        if (c.temp_stays) {
            auto real_unlink = t.fake.host.unlink_at;
            // Refuses only the deletion of CONFIG.! and passes other names on. real_unlink is
            // captured by value because the variable ends with this block, while the replacement
            // is called later, in run.
            t.fake.host.unlink_at = [real_unlink](int dir, const std::string& name) {
                return name == "CONFIG.!" ? 13 : real_unlink(dir, name);
            };
        }
        EXPECT_EQ(t.run(), c.result);
        EXPECT_EQ(t.out(), "\nBase files\n\n" + copy_line("A:\\system.!kr\\ONE.DLL", "C:\\system.!kr") + "\n" + c.shown);
    }
}

// The source moves to C: and the target becomes a diskette. With a small target the configuration
// update is skipped, so the completion message follows the copy lines directly.
TEST(RunInstallation, CopyOntoASmallDiskette) {
    Installation t;
    t.write('C', "system.!kr/KOR.bom", t.read('A', "system.!kr/KOR.bom"));
    t.write('C', "system.!kr/ONE.DLL", "one");
    t.write('C', "system.!kr/storykit.exe", "the installer");
    t.write('C', "copy.!ap/STORY.CFG", "story");
    t.write('C', "copy.!ap/storykit.def", "C A 1\r\n");
    // Empties the diskette after its bill was copied to C:, so files found there at the end can
    // only come from the run. The two directories that onto_diskettes makes are removed as well,
    // which leaves run_installation to make both.
    std::filesystem::remove_all(t.volume('A'));
    t.onto_diskettes(1);
    ::rmdir(t.volume('A').append("/system.!kr").c_str());
    ::rmdir(t.volume('A').append("/copy.!ap").c_str());
    t.settings().target_is_large = false;
    EXPECT_EQ(t.run(), 0);
    EXPECT_EQ(t.out(), "\nBase files\n\n" + copy_line("C:\\system.!kr\\ONE.DLL", "A:\\system.!kr") +
                           copy_line("C:\\copy.!ap\\STORY.CFG", "A:\\copy.!ap") +
                           "\nStorykit completed successfully.\n");
    EXPECT_EQ(t.read('A', "install.exe"), "the installer");
    EXPECT_EQ(t.read('A', "copy.!ap/storykit.def"), "C A 1\r\n");
    EXPECT_EQ(t.read('A', "copy.!ap/STORY.CFG"), "story");
    EXPECT_TRUE(t.exists('A', "system.!kr/KOR.bom"));
    EXPECT_FALSE(t.exists('C', "kor.!"));
}

// What remains depends on how far the run got. Without a bill nothing was copied, and the empty
// system directory is removed. A missing installer is noticed after the bill and its work copy
// were written, so both stay. An unreadable work copy is still deleted, while the bill keeps the
// system directory in place.
TEST(RunInstallation, FailuresBeforeTheBillIsRead) {
    struct Case {
        std::string name;
        std::function<void(Installation&)> arrange;
        std::string shown;
        bool work_copy_left;
        bool system_dir_left;
    };
    const Case cases[] = {
        {"no bill", [](Installation& t) { std::remove((t.volume('A') + "/system.!kr/KOR.bom").c_str()); },
         "\nP02  KOR.bom file not found: change to drive with storykit diskette.\n", false, false},
        {"source is the target", [](Installation& t) { t.settings().target_drive = "A:"; },
         "\nP21  Source drive and target drive may not be same.\n", false, false},  // C: untouched
        {"no installer to copy",
         [](Installation& t) {
             t.settings().target_is_large = false;
             std::remove((t.volume('A') + "/system.!kr/storykit.exe").c_str());
         },
         "\nP2  No such file or directory\n", true, true},
        {"work copy unreadable",
         [](Installation& t) {
             auto real_open = t.fake.host.open_at;
             t.fake.host.open_at = [real_open](int dir, const std::string& name, int flags, std::uint32_t mode,
                                               int* fd) {
                 // Fails only the open for reading; the earlier open for writing must work, or the
                 // run would already end while copying the bill.
                 if (name.ends_with("kor.!") && (flags & host_access_mask) == host_read) return 13;
                 return real_open(dir, name, flags, mode, fd);
             };
         },
         "\nP99  INTERNAL: Message 2804 not in SKMSG.cnc.\n", false, true},
    };
    for (const Case& c : cases) {
        Installation t;
        c.arrange(t);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.run(), 1);
        EXPECT_EQ(t.out(), c.shown);
        EXPECT_EQ(t.exists('C', "kor.!"), c.work_copy_left);
        EXPECT_EQ(t.exists('C', "system.!kr"), c.system_dir_left);
        // The beep marks a diskette request or the end of the file copies, and none of these runs
        // gets to either.
        EXPECT_EQ(t.fake.console->bells, 0);
    }
}

// A pre-scan that cannot open C:\CONFIG.SYS (for any reason but its
// absence) or read it to its end ends the installation: no media
// directory is guessed, nothing is changed.
TEST(PrepareMediaDirs, AConfigurationThatCannotBeReadEndsTheInstallation) {
    const struct {
        const char* label;
        int open_error;  // of the open of C:\CONFIG.SYS; 0: opened, its read fails
    } cases[] = {
        {"a read error", 0},
        {"an I/O error at the open", 32},
        {"access refused at the open", 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Installation t;
        t.write('C', "CONFIG.SYS", "SET MMEDIA=D:\\MEDIA\r\n");
        t.settings().media_wanted = true;
        // Replaces the bill by a single W line, which with media wanted needs the media directory
        // and so leads to the reading of CONFIG.SYS.
        t.write('A', "system.!kr/KOR.bom", "F W MMEDIA       INTRO    VID\r\n");
        t.write('A', "MMEDIA/INTRO.VID", "intro");
        auto real_read = t.fake.host.read;
        int config_fd = -1;
        auto real_open = t.fake.host.open_at;
        t.fake.host.open_at = [&, real_open](int dir, const std::string& name, int flags, std::uint32_t mode,
                                             int* fd) {
            const bool config = name == "CONFIG.SYS" && drive_of(t.fake.machine.drives, 'C') != nullptr;
            if (config && c.open_error != 0) return c.open_error;
            const int rc = real_open(dir, name, flags, mode, fd);
            if (rc == 0 && config) config_fd = *fd;
            return rc;
        };
        // Only reads on the descriptor noted at the open of CONFIG.SYS fail, so the bill can still
        // be read. Until that open, config_fd is -1 and matches no open file.
        t.fake.host.read = [&, real_read](int fd, void* buf, std::size_t n, std::size_t* got) {
            return fd == config_fd ? 32 : real_read(fd, buf, n, got);
        };
        EXPECT_EQ(t.run(), 1);
        EXPECT_EQ(t.out(), "P902  Cannot open c:\\config.sys \n");
        EXPECT_FALSE(t.exists('C', "MMEDIA"));
        EXPECT_FALSE(t.exists('D', "MEDIA"));
        EXPECT_EQ(t.read('C', "CONFIG.SYS"), "SET MMEDIA=D:\\MEDIA\r\n");
    }
}

TEST(PrepareMediaDirs, ChoosesAndMakesTheDirectoriesOnce) {
    Installing t;
    t.fake.machine.mode = MachineMode::dos;
    prepare_media_dirs(t.installer);
    EXPECT_EQ(t.installer.install.target_media_dir, "C:\\MMEDIA");
    EXPECT_EQ(t.installer.install.target_media_dll_dir, "C:\\MMEDIA\\DLL");
    EXPECT_TRUE(t.exists('C', "MMEDIA/DLL"));
    // The second call returns at media_dirs_made before it looks at the name, so the directories
    // of the first call stay in force.
    t.installer.media.media_name = "OTHER";
    prepare_media_dirs(t.installer);
    EXPECT_EQ(t.installer.install.target_media_dir, "C:\\MMEDIA");
    EXPECT_FALSE(t.exists('C', "OTHER"));
}

}  // namespace
}  // namespace kor::storykit
