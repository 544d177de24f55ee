// The built storykit program, run as a user would: drives in scratch
// folders (small ones on a tmpfs, standing for diskettes), answers on a pipe.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storykit/startup.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::storykit {
namespace {

namespace fs = std::filesystem;
using kor::testing::host_file_exists;
using kor::testing::read_host_file;
using kor::testing::RunResult;
using kor::testing::TempDir;

const std::string notice(start_notice);
// The default depends on how the program is started: C: is expected when it runs as INSTALL from
// the diskette, A: (prompt_a) when it runs from the C: folder to make a diskette. A bare newline
// as input accepts either.
const std::string prompt_c = "\nKOR target drive ? (default C:)\n";
const std::string prompt_a = "\nKOR target drive ? (default A:)\n";
const std::string completed = "\nStorykit completed successfully.\n";
const std::string cancelled = "\nP29  KOR storykit terminated.\n";

// Source names are padded to 28 columns and longer ones are left as they are, so the " to " column
// moves for those. "A:\system.!kr\STORY.DLL" has 23 characters and gets 5 spaces.
std::string copy_line(const std::string& source, const std::string& directory) {
    std::string padded = source.size() < 28 ? source + std::string(28 - source.size(), ' ') : source;
    return "  Copy   " + padded + " to " + directory + "\n";
}

// Starts without an empty line, because what precedes it differs: callers add the "\n" themselves,
// or put a P20 or P12 message there.
std::string request(const char* kind, int number) {
    return std::string("Insert ") + kind + " diskette " + std::to_string(number) +
           " in drive A:\nPress any key to continue.\n";
}

// The output without its last line, which must be the running-time line.
std::string without_running_time(const std::string& out) {
    // The newline in front belongs to the searched text, so the cut at the end takes the blank
    // line too and expected strings stop right after the text before it. The last occurrence is
    // used.
    const std::string head = "\nRunning time(mins:secs): ";
    std::size_t at = out.rfind(head);
    // A missing or malformed time line comes back as marked text instead of a test failure here;
    // the caller's comparison then fails and prints the whole output.
    if (at == std::string::npos) return "(no running-time line) " + out;
    std::string time = out.substr(at + head.size());
    std::size_t colon = time.find(':');
    // The time must be digits, a colon, two digits and a final newline with nothing after it. For
    // "0:07\n" the colon is at 1 and the size is 5, which is colon + 4. The minutes may have more
    // than one digit, but not none.
    bool well_formed = colon != std::string::npos && colon > 0 && time.size() == colon + 4 && time.back() == '\n' &&
                       (time.substr(0, colon) + time.substr(colon + 1, 2)).find_first_not_of("0123456789") ==
                           std::string::npos;
    if (!well_formed) return "(bad running-time line) " + out;
    return out.substr(0, at);
}

// Creates the parent folders and replaces a file that is already there, which tests use to change
// a bill or CONFIG.SYS in place.
void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves only this helper, not the test that called it. The test is marked
    // as failed but runs on.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Every file below `dir`, "name=contents" in path order ("bytes" when long).
std::string tree(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Folders are skipped, so an empty folder leaves no trace in the listing. A check for a
        // folder that must not exist needs host_file_exists instead.
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), dir).string();
        std::string bytes = read_host_file(entry.path().string());
        // Contents of up to 40 bytes are shown as they are, line ends included; from 41 bytes on
        // only the size is shown. The bill therefore appears as a byte count and the short
        // selection file as its text.
        files.push_back(rel + "=" + (bytes.size() > 40 ? std::to_string(bytes.size()) + " bytes" : bytes));
    }
    // Directory iteration has no defined order, so sorting is what makes the listing comparable.
    // The order is by byte, with capitals before small letters: "MMEDIA" comes before "copy.!ap".
    std::sort(files.begin(), files.end());
    std::string listing;
    for (const std::string& f : files) listing += f + "\n";
    return listing;
}

// A tmpfs of a few kilobytes: a drive whose capacity is a diskette's.
struct Diskette {
    std::string path;
    bool mounted = false;
    std::string error;
    // Mounting needs privileges, so a failure does not throw: mounted stays false and error keeps
    // the system's reason for the skip message. The folder exists either way.
    Diskette(const std::string& dir, std::size_t kib) : path(dir) {
        fs::create_directories(dir);
        std::string options = "size=" + std::to_string(kib) + "k";
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted) error = std::strerror(errno);
    }
    ~Diskette() {
        // Unmounts only what this object mounted. The lazy detach succeeds even while something
        // still holds the mount open, so the temporary folder can be removed afterwards.
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

// Counts the blocks open to ordinary users, in bytes. The structure starts zeroed, so a failed
// call yields 0. The cast comes before the multiplication so that it is done in 64 bits.
std::uint64_t free_bytes_of(const std::string& dir) {
    struct statvfs st {};
    ::statvfs(dir.c_str(), &st);
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Must stay above installed_tree, which takes bill.size() while it is initialised; objects at
// namespace scope are initialised in the order they are defined. With the selection below, the
// STORYPRO and SNDDRV_A rows are expected to be passed over in both directions, and STORY.CFG is
// expected only when a diskette is made.
const std::string bill =
    "# KOR storykit installation bill\r\n"
    "M Installing the storytelling component\r\n"
    "F P system.!kr   storykit exe\r\n"
    "F P system.!kr   STORY    DLL\r\n"
    "F 1 system.!kr   STORYED  EXE\r\n"
    "F 2 system.!kr   STORYPRO EXE\r\n"
    "F 9 system.!kr   SNDDRV_A SYS\r\n"
    "F 9 system.!kr   SNDLIBB  DLL\r\n"
    "F P copy.!ap     STORY    CFG\r\n"
    "F W MMEDIA       INTRO    VID\r\n"
    "F Y MMEDIA\\DLL   MEDLIB   DLL\r\n";
const std::string selection = "C A 1 0 1 1 0\r\n";  // code 1, audio, video
// LIBPATH already ends in a semicolon, so an update can be seen to extend that line in place,
// while its other additions come as new lines at the end.
const std::string config_sys = "FILES=20\r\nDEVICE=C:\\OS2\\VIDSTART.SYS\r\nLIBPATH=.;C:\\OS2\\DLL;\r\n";

// The installation diskette's files (relative path, contents).
const std::vector<std::pair<std::string, std::string>> diskette_files = {
    {"copy.!ap/storykit.def", selection},     {"copy.!ap/STORY.CFG", "story settings"},
    {"system.!kr/KOR.bom", bill},             {"system.!kr/storykit.exe", "the installer"},
    {"system.!kr/STORY.DLL", "story library"}, {"system.!kr/STORYED.EXE", "story editor"},
    {"system.!kr/STORYPRO.EXE", "producer"},  {"system.!kr/SNDDRV_A.SYS", "driver a"},
    {"system.!kr/SNDLIBB.DLL", "sound b"},    {"MMEDIA/INTRO.VID", "intro"},
    {"MMEDIA/DLL/MEDLIB.DLL", "media library"},
};

// What an installation from that diskette leaves on C: (besides CONFIG.SYS).
const std::string installed_tree =
    "MMEDIA/DLL/MEDLIB.DLL=media library\n"
    "MMEDIA/INTRO.VID=intro\n"
    "system.!kr/KOR.bom=" + std::to_string(bill.size()) + " bytes\n"
    "system.!kr/SNDLIBB.DLL=sound b\n"
    "system.!kr/STORY.DLL=story library\n"
    "system.!kr/STORYED.EXE=story editor\n"
    "system.!kr/storykit.exe=the installer\n";

// Follows the order of the bill's rows. KOR.bom also reaches C:, as installed_tree shows, but
// without a Copy line, so it must not be looked for here.
const std::string installed_lines =
    "\nInstalling the storytelling component\n\n" +
    copy_line("A:\\system.!kr\\storykit.exe", "C:\\system.!kr") +
    copy_line("A:\\system.!kr\\STORY.DLL", "C:\\system.!kr") +
    copy_line("A:\\system.!kr\\STORYED.EXE", "C:\\system.!kr") +
    copy_line("A:\\system.!kr\\SNDLIBB.DLL", "C:\\system.!kr") + copy_line("A:\\MMEDIA\\INTRO.VID", "C:\\MMEDIA") +
    copy_line("A:\\MMEDIA\\DLL\\MEDLIB.DLL", "C:\\MMEDIA\\DLL");

// c and a are host folders that stand for drives C: and A:. Members are built from top to bottom,
// and c and a both take their path from tmp, so tmp has to stay first.
struct StorykitProgram : ::testing::Test {
    TempDir tmp;
    // Held by pointer because a growing vector of plain Diskette objects would copy them and
    // destroy the old ones, and each destructor would unmount a drive still in use.
    std::vector<std::unique_ptr<Diskette>> diskettes;  // unmounted before tmp goes
    std::string c = tmp.make_dir("c");
    // Only a path: the folder appears when a test mounts a diskette there. Tests that use plain
    // folders for A: assign their own folder to it before calling install.
    std::string a = tmp.path + "/a";

    // A small drive at tmp/name; false (with the reason) where mounting is not allowed.
    bool diskette(const std::string& name, std::size_t kib, std::string* why) {
        // The drive is stored even if the mount failed, since the reason is read from it next. why
        // is filled in both cases and matters only when the result is false.
        diskettes.push_back(std::make_unique<Diskette>(tmp.path + "/" + name, kib));
        *why = "mounting a " + std::to_string(kib) + "k tmpfs for a diskette drive needs root: " +
               diskettes.back()->error;
        return diskettes.back()->mounted;
    }
    void lay_out(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [rel, bytes] : files) write_file(dir + "/" + rel, bytes);
    }
    std::map<std::string, std::string> extra_env;  // beside the two settings, for every run
    RunResult run(const std::string& drives, const std::string& mode, const std::vector<std::string>& args,
                  const std::string& cwd, const std::string& input, const std::string& argv0 = "") {
        std::map<std::string, std::string> env = extra_env;
        // The two settings are written after extra_env is copied, so they win over entries of the
        // same name there.
        env["KOR_DRIVES"] = drives;
        env["KOR_MACHINE_MODE"] = mode;
        return kor::testing::run_program(kor::testing::program_path("storykit"), args, env, cwd, input, argv0);
    }
    // Started as INSTALL from A:.
    RunResult install(const std::string& drives, const std::string& mode, const std::string& input) {
        // Both the working folder and the program name point into a, so a must name the first
        // volume of A:. Only the name is passed on: the laid-out diskette holds no INSTALL.EXE,
        // and the program that runs is the built one.
        return run(drives, mode, {}, a, input, a + "/INSTALL.EXE");
    }
};

TEST_F(StorykitProgram, InstallsFromADisketteOntoAHardDiskInEachMachineMode) {
    struct Case {
        std::string mode;
        std::string closing;
        std::string config;
    };
    // The LIBPATH line gains two folders where it stands and five new lines follow the old text;
    // the first two lines are unchanged. Both OS/2 modes share this result, while dos mode must
    // leave the file as it was.
    const std::string updated =
        "FILES=20\r\nDEVICE=C:\\OS2\\VIDSTART.SYS\r\nLIBPATH=.;C:\\OS2\\DLL;C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\r\n"
        "IOPL=YES\r\nDEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\r\nSET PATH=C:\\SYSTEM.!kr\r\n"
        "DEVICE=C:\\MMEDIA\\VIDCARD.sys\r\nSET MMEDIA=C:\\MMEDIA\r\n";
    const std::string rebooted =
        "\n\nP903  The C:\\CONFIG.SYS file needs to be changed.\n"
        "Do you want to automatically update it (Y/N)? \n\n"
        "\nTo make the changes effective your computer must be rebooted.\n"
        "Press and hold the Alt and Ctrl keys and then press the Del key.\n";
    const Case cases[] = {
        {"dos",
         "\n\nPlease read the \"Getting Started\" section of the User's Guide.\n"
         "Changes may be required in the computer's environment.\n",
         config_sys},
        {"os2", rebooted, updated},
        {"os2dos", rebooted, updated},
    };
    std::string why;
    if (!diskette("a", 1440, &why)) GTEST_SKIP() << why;
    lay_out(a, diskette_files);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        // Each mode needs a C: without the files of the one before, or a file that was not copied
        // could go unnoticed. write_file makes the folder again.
        fs::remove_all(c);
        write_file(c + "/CONFIG.SYS", config_sys);
        // The newline accepts C: and "y" agrees to the update. In dos mode the question is not
        // asked, and the unused "y" must change nothing.
        RunResult r = install("A=" + a + ";C=" + c, k.mode, "\ny\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(without_running_time(r.out), notice + prompt_c + installed_lines + k.closing + completed);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_host_file(c + "/CONFIG.SYS"), k.config);
        fs::remove(c + "/CONFIG.SYS");
        // Removing a file that does not exist is no error, so this also serves dos mode, which
        // leaves no backup. With both configuration files gone, the rest must match installed_tree
        // exactly.
        fs::remove(c + "/config.bak");
        EXPECT_EQ(tree(c), installed_tree);  // no install.exe, no c:\kor.!, no copy.!ap
    }
}

// Another program (here the test itself) changes C:\CONFIG.SYS while the
// installer asks whether to update it: the change must not be lost to the
// update, which is refused with nothing replaced.
TEST_F(StorykitProgram, AChangeMadeWhileTheQuestionIsOpenIsNotLost) {
    std::string why;
    if (!diskette("a", 1440, &why)) GTEST_SKIP() << why;
    lay_out(a, diskette_files);
    write_file(c + "/CONFIG.SYS", config_sys);
    // A backup from earlier, with its own contents, shows whether a refused update touches it.
    write_file(c + "/CONFIG.BAK", "the old backup");
    kor::testing::RunningProgram kit;
    ASSERT_TRUE(kor::testing::start_program(&kit, kor::testing::program_path("storykit"), {},
                                            {{"KOR_DRIVES", "A=" + a + ";C=" + c}, {"KOR_MACHINE_MODE", "os2"}}, a,
                                            a + "/INSTALL.EXE"));
    kor::testing::send_input(kit, "\n");
    // Waiting for the question is essential: it holds the installer at a known point, so the
    // change below falls between question and answer. Without the wait it could land before the
    // installer gets to the file, and nothing would be tested.
    ASSERT_TRUE(kor::testing::wait_for_output(kit, "Do you want to automatically update it (Y/N)? ")) << kit.result.out;
    const std::string changed = config_sys + "REM added by another program\r\n";
    write_file(c + "/CONFIG.SYS", changed);
    kor::testing::send_input(kit, "y\n");
    const RunResult& r = kor::testing::finish_program(kit);
    EXPECT_EQ(r.status, 1);
    // The files are already copied when the update is refused, so their lines still appear, but
    // neither the closing advice nor the completion line follows.
    EXPECT_EQ(without_running_time(r.out), notice + prompt_c + installed_lines +
                                               "\n\nP903  The C:\\CONFIG.SYS file needs to be changed.\n"
                                               "Do you want to automatically update it (Y/N)? \n\n"
                                               "P902  Cannot open c:\\config.sys \n");
    EXPECT_EQ(read_host_file(c + "/CONFIG.SYS"), changed);
    EXPECT_EQ(read_host_file(c + "/CONFIG.BAK"), "the old backup");
    // No CONFIG.!! may stay behind next to the untouched CONFIG.SYS and backup.
    EXPECT_FALSE(host_file_exists(c + "/CONFIG.!!"));
}

// Two installers at once onto one C:: the second finds the first holding the
// folder of C:\CONFIG.SYS (the first is at its question) and stops before it
// reads, asks or writes anything of the update; the first completes as if
// alone.
TEST_F(StorykitProgram, ASecondInstallerStopsAtTheUpdateOfAConfigurationInUse) {
    std::string why;
    if (!diskette("a", 1440, &why)) GTEST_SKIP() << why;
    lay_out(a, diskette_files);
    write_file(c + "/CONFIG.SYS", config_sys);
    const std::map<std::string, std::string> env = {{"KOR_DRIVES", "A=" + a + ";C=" + c}, {"KOR_MACHINE_MODE", "os2"}};
    kor::testing::RunningProgram first;
    ASSERT_TRUE(kor::testing::start_program(&first, kor::testing::program_path("storykit"), {}, env, a,
                                            a + "/INSTALL.EXE"));
    kor::testing::send_input(first, "\n");
    ASSERT_TRUE(kor::testing::wait_for_output(first, "Do you want to automatically update it (Y/N)? "));

    // Runs from start to end while the first installer waits. The input holds more answers than
    // needed, so a second installer that did ask would get its "y" and go on, and the checks below
    // would show it.
    const RunResult second = install("A=" + a + ";C=" + c, "os2", "\ny\ny\n");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(without_running_time(second.out),
              notice + prompt_c + installed_lines +
                  "\nP907  C:\\CONFIG.SYS is being updated by another run; try again when it has finished.\n");
    // Must be checked before the first installer gets its answer, because from then on the file
    // changes rightfully.
    EXPECT_EQ(read_host_file(c + "/CONFIG.SYS"), config_sys);

    kor::testing::send_input(first, "y\n");
    const RunResult& done = kor::testing::finish_program(first);
    EXPECT_EQ(done.status, 0);
    EXPECT_TRUE(without_running_time(done.out).ends_with(completed)) << done.out;
    EXPECT_NE(read_host_file(c + "/CONFIG.SYS"), config_sys);
    // The backup holds the text from before both runs, which shows that only one update took
    // place.
    EXPECT_EQ(read_host_file(c + "/config.bak"), config_sys);
}

// C: as an installation leaves it, with the copy directory that copy mode reads.
struct CopyMode : StorykitProgram {
    // Also called by hand inside a loop to put back files that an earlier case removed. It
    // overwrites and adds files but deletes none.
    void SetUp() override {
        std::vector<std::pair<std::string, std::string>> files = diskette_files;
        files.push_back({"CONFIG.SYS", config_sys});
        lay_out(c, files);
    }
    RunResult copy(const std::string& drives, const std::string& input, const std::vector<std::string>& args = {}) {
        // Started from C: without a program name of its own, unlike install. args may name the
        // target drive, and then no prompt is expected.
        return run(drives, "os2", args, c, input);
    }
};

// Seven lines against six in installed_lines: the drives change places and STORY.CFG is added,
// since copy.!ap goes onto a diskette but not onto a hard disk.
const std::string copied_lines =
    "\nInstalling the storytelling component\n\n" +
    copy_line("C:\\system.!kr\\storykit.exe", "A:\\system.!kr") +
    copy_line("C:\\system.!kr\\STORY.DLL", "A:\\system.!kr") +
    copy_line("C:\\system.!kr\\STORYED.EXE", "A:\\system.!kr") +
    copy_line("C:\\system.!kr\\SNDLIBB.DLL", "A:\\system.!kr") + copy_line("C:\\copy.!ap\\STORY.CFG", "A:\\copy.!ap") +
    copy_line("C:\\MMEDIA\\INTRO.VID", "A:\\MMEDIA") + copy_line("C:\\MMEDIA\\DLL\\MEDLIB.DLL", "A:\\MMEDIA\\DLL");

TEST_F(CopyMode, MakesAnInstallationDisketteThatInstallsInTurn) {
    std::string why;
    if (!diskette("a", 1440, &why)) GTEST_SKIP() << why;
    RunResult r = copy("A=" + a + ";C=" + c, "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(without_running_time(r.out), notice + prompt_a + copied_lines + completed);
    // install.exe has the contents of storykit.exe, as a second copy under the name an
    // installation is started by. The selection text ends in its own line break, so the "\n" after
    // it is the one tree adds.
    EXPECT_EQ(tree(a),
              "MMEDIA/DLL/MEDLIB.DLL=media library\n"
              "MMEDIA/INTRO.VID=intro\n"
              "copy.!ap/STORY.CFG=story settings\n"
              "copy.!ap/storykit.def=" + selection +
                  "\n"
                  "install.exe=the installer\n"
                  "system.!kr/KOR.bom=" + std::to_string(bill.size()) + " bytes\n"
                  "system.!kr/SNDLIBB.DLL=sound b\n"
                  "system.!kr/STORY.DLL=story library\n"
                  "system.!kr/STORYED.EXE=story editor\n"
                  "system.!kr/storykit.exe=the installer\n");
    EXPECT_FALSE(host_file_exists(c + "/kor.!"));
    EXPECT_EQ(read_host_file(c + "/CONFIG.SYS"), config_sys);

    // The diskette installs onto an empty hard disk, started as its install.exe.
    std::string d = tmp.make_dir("d");
    write_file(d + "/CONFIG.SYS", config_sys);
    // Repeats the installation from the diskette just made and expects the same lines and files as
    // from the original one. In dos mode there is no update question, so one newline is enough
    // input.
    r = run("A=" + a + ";C=" + d, "dos", {}, a, "\n", a + "/install.exe");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(without_running_time(r.out),
              notice + prompt_c + installed_lines +
                  "\n\nPlease read the \"Getting Started\" section of the User's Guide.\n"
                  "Changes may be required in the computer's environment.\n" + completed);
    fs::remove(d + "/CONFIG.SYS");
    EXPECT_EQ(tree(d), installed_tree);
}

TEST_F(CopyMode, FailuresBeforeAndWhileTheBillIsRead) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string remove;  // a file of C: taken away first
        std::string shown;
        std::string target_tree;  // what D: holds afterwards
    };
    // The target comes as an argument, so no prompt appears and the input can be empty. In the
    // last case the bill and the two files before the missing one stay on D:, because a failure
    // does not undo earlier copies.
    const Case cases[] = {
        {"source and target on one drive", {"c"}, "", "\nP21  Source drive and target drive may not be same.\n", ""},
        {"no bill", {"d"}, "system.!kr/KOR.bom",
         "\nP02  KOR.bom file not found: change to drive with storykit diskette.\n", ""},
        {"a listed file is missing", {"d"}, "system.!kr/STORYED.EXE",
         "\nInstalling the storytelling component\n\n" + copy_line("C:\\system.!kr\\storykit.exe", "D:\\system.!kr") +
             copy_line("C:\\system.!kr\\STORY.DLL", "D:\\system.!kr") +
             "P22  File C:\\system.!kr\\STORYED.EXE is listed in KOR.bom but it cannot be found.\n",
         "system.!kr/KOR.bom=" + std::to_string(bill.size()) +
             " bytes\nsystem.!kr/STORY.DLL=story library\nsystem.!kr/storykit.exe=the installer\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Brings back the file the previous case removed, so that each case lacks only its own.
        SetUp();
        std::string d = tmp.make_dir("d");
        // The folder has the same name in each round, so it is emptied here; otherwise files from
        // one case would show up in the next one's tree.
        fs::remove_all(d);
        fs::create_directories(d);
        if (!k.remove.empty()) fs::remove(c + "/" + k.remove);
        RunResult r = copy("C=" + c + ";D=" + d, "", k.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(without_running_time(r.out), notice + "\n" + k.shown);
        EXPECT_FALSE(host_file_exists(c + "/kor.!"));
        EXPECT_EQ(tree(d), k.target_tree);
    }
}

TEST_F(StorykitProgram, SourceDiskettesAreAskedForWithRisingNumbers) {
    // Three diskettes in A:, plain folders (so A: counts as large: no update).
    std::string d1 = tmp.path + "/d1", d2 = tmp.path + "/d2", d3 = tmp.path + "/d3";
    // The bill lists SNDLIBB before STORYED, though only STORYED is on this volume. That order
    // forces the drive forward to d3 and then round to d1 again.
    lay_out(d1, {{"copy.!ap/storykit.def", "C A 1\r\n"},
                 {"system.!kr/KOR.bom",
                  "F P system.!kr   STORY    DLL\r\nF P system.!kr   SNDLIBB  DLL\r\nF 1 system.!kr   STORYED  EXE\r\n"},
                 {"system.!kr/STORY.DLL", "story library"},
                 {"system.!kr/STORYED.EXE", "story editor"}});
    lay_out(d2, {{"system.!kr/OTHER.DLL", "other"}});
    lay_out(d3, {{"system.!kr/SNDLIBB.DLL", "sound b"}});
    a = d1;
    // The newline takes C:. STORY comes from d1; "x" brings d2, which lacks SNDLIBB, so number 2
    // is asked for again; "y" brings d3, which has it. STORYED then needs number 3, and "z" wraps
    // round to d1. The number rises only after a requested volume had the file.
    RunResult r = install("A=" + d1 + "|" + d2 + "|" + d3 + ";C=" + c, "os2", "\nxyz");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(without_running_time(r.out),
              notice + prompt_c + copy_line("A:\\system.!kr\\STORY.DLL", "C:\\system.!kr") + "\n" +
                  request("source", 2) +
                  "\nP20  File A:\\system.!kr\\SNDLIBB.DLL not found.  Incorrect diskette volume.\n" +
                  request("source", 2) + copy_line("A:\\system.!kr\\SNDLIBB.DLL", "C:\\system.!kr") + "\n" +
                  request("source", 3) + copy_line("A:\\system.!kr\\STORYED.EXE", "C:\\system.!kr") + completed);
    EXPECT_EQ(tree(c),
              "system.!kr/KOR.bom=" + std::to_string(read_host_file(d1 + "/system.!kr/KOR.bom").size()) +
                  " bytes\n"
                  "system.!kr/SNDLIBB.DLL=sound b\n"
                  "system.!kr/STORY.DLL=story library\n"
                  "system.!kr/STORYED.EXE=story editor\n");
    // With hints, standard error names the volume each key puts in A:;
    // standard output stays the same byte for byte.
    const std::string without_hints = r.out;
    extra_env["KOR_HINTS"] = "1";
    // Clears what the first run installed, so the second starts from the same state and can be
    // compared with it.
    std::filesystem::remove_all(c + "/system.!kr");
    r = install("A=" + d1 + "|" + d2 + "|" + d3 + ";C=" + c, "os2", "\nxyz");
    EXPECT_EQ(r.status, 0);
    // The running time may differ between the two runs, so it is cut from both before they are
    // compared.
    EXPECT_EQ(without_running_time(r.out), without_running_time(without_hints));
    const std::string next = "hint: a key puts the next volume in A:, ";
    EXPECT_EQ(r.err, next + "2 of 3: " + d2 + "\n" + next + "3 of 3: " + d3 + "\n" + next + "1 of 3: " + d1 + "\n");
}

TEST_F(CopyMode, TargetDiskettesUntilTheFileFits) {
    std::string why;
    // The first diskette takes the bill, install.exe and storykit.def; the
    // second is exactly as large as the file, which therefore does not fit.
    if (!diskette("a1", 16, &why) || !diskette("a2", 32, &why) || !diskette("a3", 64, &why)) GTEST_SKIP() << why;
    std::string a1 = tmp.path + "/a1", a2 = tmp.path + "/a2", a3 = tmp.path + "/a3";
    // Measured while the second diskette is empty. The file is made just this large, for example
    // 32768 bytes, so it is also too big for the first diskette and fits on the third with room to
    // spare.
    std::uint64_t big = free_bytes_of(a2);
    write_file(c + "/system.!kr/KOR.bom", "F P system.!kr   BIG      DAT\r\nF P copy.!ap     STORY    CFG\r\n");
    write_file(c + "/system.!kr/BIG.DAT", std::string(big, 'b'));
    // The newline takes A:, the first "k" brings a2, which is refused with P12, and the second
    // brings a3. The request keeps number 2, since the refused diskette was not used. A Copy line
    // comes before its output file is opened, so STORY.CFG has one although the run then stops
    // with P23.
    RunResult r = copy("A=" + a1 + "|" + a2 + "|" + a3 + ";C=" + c, "\nkk");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(without_running_time(r.out),
              notice + prompt_a + "\n" + request("target", 2) +
                  "P12  Target diskette is not large enough for file C:\\system.!kr\\BIG.DAT\n\n" +
                  request("target", 2) + copy_line("C:\\system.!kr\\BIG.DAT", "A:\\system.!kr") +
                  copy_line("C:\\copy.!ap\\STORY.CFG", "A:\\copy.!ap") + "\nP23  Unable to open output file\n");
    EXPECT_EQ(tree(a3), "system.!kr/BIG.DAT=" + std::to_string(big) + " bytes\n");
    // The refused diskette must hold no file, not even a part of BIG.DAT.
    EXPECT_EQ(tree(a2), "");
    EXPECT_TRUE(host_file_exists(a1 + "/install.exe"));
    EXPECT_TRUE(host_file_exists(a1 + "/copy.!ap/storykit.def"));
    EXPECT_FALSE(host_file_exists(c + "/kor.!"));
}

TEST_F(CopyMode, EscapeOrEndOfInputAtEachRequestCancels) {
    std::string why;
    if (!diskette("t1", 16, &why) || !diskette("t2", 64, &why)) GTEST_SKIP() << why;
    std::string t1 = tmp.path + "/t1", t2 = tmp.path + "/t2";
    std::string s1 = tmp.make_dir("s1"), s2 = tmp.make_dir("s2"), d = tmp.make_dir("d");
    write_file(c + "/system.!kr/KOR.bom", "F P system.!kr   BIG      DAT\r\n");
    // Half of the free space of t2, about 32 KiB, is more than t1 holds but fits on t2. The
    // request is therefore certain, and a key wrongly taken as "continue" would let the copy
    // succeed.
    write_file(c + "/system.!kr/BIG.DAT", std::string(free_bytes_of(t2) / 2, 'b'));
    lay_out(s1, {{"copy.!ap/storykit.def", "C A\r\n"}, {"system.!kr/KOR.bom", "F P system.!kr   ONE      DAT\r\n"}});
    // The file waits on the second volume, so a run that went on instead of cancelling would
    // install it and end differently.
    lay_out(s2, {{"system.!kr/ONE.DAT", "one"}});
    struct Case {
        std::string label;
        bool at_source;
        std::string input;
    };
    const Case cases[] = {
        {"escape at the source request", true, "\n\x1b"},
        {"end of input at the source request", true, "\n"},
        {"escape at the target request", false, "\n\x1b"},
        {"end of input at the target request", false, "\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // The comma expression sets a before install reads it for the working folder and program
        // name. These cases use d as C:, while the copy cases work from c.
        RunResult r = k.at_source ? (a = s1, install("A=" + s1 + "|" + s2 + ";C=" + d, "dos", k.input))
                                  : copy("A=" + t1 + "|" + t2 + ";C=" + c, k.input);
        EXPECT_EQ(r.status, 1);
        // Escape and end of input must give the same output: one request, then the cancel message,
        // with no repeated request.
        EXPECT_EQ(without_running_time(r.out),
                  notice + (k.at_source ? prompt_c + "\n" + request("source", 2) : prompt_a + "\n" + request("target", 2)) +
                      cancelled);
        EXPECT_FALSE(host_file_exists(c + "/kor.!"));
        EXPECT_FALSE(host_file_exists(d + "/kor.!"));
        // Checks the folder itself, not just its files: after a cancelled request nothing may have
        // been created on the next diskette.
        EXPECT_FALSE(host_file_exists(t2 + "/system.!kr"));
    }
}

// A bad setting is reported on standard error before anything else is shown: standard output is
// empty, without notice or running time, so it is compared directly. Status 2 sets this apart from
// the status 1 of a run that fails later.
TEST_F(StorykitProgram, SettingsErrorsEndWithStatusTwo) {
    struct Case {
        std::string drives;
        std::string mode;
        std::string err;
    };
    const Case cases[] = {
        {"C", "os2", "KOR_DRIVES: malformed entry \"C\" (expected LETTER=PATH[|PATH...] entries separated by \";\")\n"},
        {"C=" + c, "3", "KOR_MACHINE_MODE: unknown mode \"3\" (0 or dos, 1 or os2, 2 or os2dos)\n"},
    };
    for (const Case& k : cases) {
        RunResult r = run(k.drives, k.mode, {}, c, "");
        EXPECT_EQ(r.status, 2) << k.drives;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, k.err);
    }
}

}  // namespace
}  // namespace kor::storykit
