// End to end: storykit installing onto a hard disk that holds planted
// links and FIFOs at the names it makes or replaces never writes outside its
// drives, never turns C:\CONFIG.SYS into anything but a plain file, and
// never takes one folder under two drive letters for two drives.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storykit/startup.h"
#include "tests/support/fake_host.h"
#include "tests/support/planted_links.h"
#include "tests/support/program_runner.h"

namespace kor::storykit {
namespace {

namespace fs = std::filesystem;
using kor::testing::link_text;
using kor::testing::read_host_file;
using kor::testing::RunResult;

constexpr int hang_limit_ms = 15000;

const std::string bill =
    "M Installing the storytelling component\r\n"
    "F P system.!kr   storykit exe\r\n"
    "F P system.!kr   STORY    DLL\r\n";
const std::string old_config = "FILES=20\r\nLIBPATH=.;C:\\OS2\\DLL;\r\n";
const std::string new_config =
    "FILES=20\r\nLIBPATH=.;C:\\OS2\\DLL;C:\\SYSTEM.!kr;\r\nIOPL=YES\r\nDEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\r\n"
    "SET PATH=C:\\SYSTEM.!kr\r\n";

std::string copy_line(const std::string& source, const std::string& directory) {
    std::string padded = source.size() < 28 ? source + std::string(28 - source.size(), ' ') : source;
    return "  Copy   " + padded + " to " + directory + "\n";
}

const std::string installed = "\nInstalling the storytelling component\n\n" +
                              copy_line("A:\\system.!kr\\storykit.exe", "C:\\system.!kr") +
                              copy_line("A:\\system.!kr\\STORY.DLL", "C:\\system.!kr");
const std::string asked =
    "\n\nP903  The C:\\CONFIG.SYS file needs to be changed.\nDo you want to automatically update it (Y/N)? \n\n";
const std::string rebooted =
    "\nTo make the changes effective your computer must be rebooted.\n"
    "Press and hold the Alt and Ctrl keys and then press the Del key.\n"
    "\nStorykit completed successfully.\n";

// The output after the start notice and without the running-time line.
std::string transcript(const std::string& out) {
    const std::string notice(start_notice);
    std::string rest = out.compare(0, notice.size(), notice) == 0 ? out.substr(notice.size()) : "(no notice) " + out;
    std::size_t at = rest.rfind("\nRunning time(mins:secs): ");
    return at == std::string::npos ? rest : rest.substr(0, at);
}

// A: an installation diskette (a small tmpfs, so that the update of
// CONFIG.SYS is offered: it is for installations from diskettes), C: a hard
// disk with CONFIG.SYS, and a private folder beside them.
struct StorykitHostSafety : ::testing::Test {
    kor::testing::TempDir tmp;
    kor::testing::OutsideFolder outside{tmp};
    std::string a = tmp.make_dir("a");
    std::string c = tmp.make_dir("c");
    bool mounted = false;
    std::string why_not;
    mode_t saved_umask = ::umask(022);

    void SetUp() override {
        mounted = ::mount("tmpfs", a.c_str(), "tmpfs", 0, "size=1440k") == 0;
        if (!mounted) {
            why_not =
                std::string("a diskette drive is a 1440k tmpfs, and mounting one needs root: ") + std::strerror(errno);
            return;
        }
        tmp.write_file("a/copy.!ap/storykit.def", "C A 1 0 1 1 0\r\n");
        tmp.write_file("a/system.!kr/KOR.bom", bill);
        tmp.write_file("a/system.!kr/storykit.exe", "the installer");
        tmp.write_file("a/system.!kr/STORY.DLL", "story library");
        fresh_hard_disk();
    }
    void TearDown() override {
        if (mounted) ::umount2(a.c_str(), MNT_DETACH);
        ::umask(saved_umask);
    }
    void fresh_hard_disk() {
        fs::remove_all(c);
        fs::create_directories(c + "/system.!kr");
        tmp.write_file("c/CONFIG.SYS", old_config);
    }
    RunResult install(const std::string& drives, const std::string& input) {
        return kor::testing::run_program(kor::testing::program_path("storykit"), {},
                                         {{"KOR_DRIVES", drives}, {"KOR_MACHINE_MODE", "os2"}}, a, input,
                                         a + "/INSTALL.EXE", hang_limit_ms);
    }
    void expect_outside_untouched() {
        EXPECT_EQ(outside.changes(), "");
        for (const std::string& drive : {a, c}) {
            EXPECT_EQ(kor::testing::files_holding(drive, outside.secret), std::vector<std::string>{}) << drive;
        }
    }
};

TEST_F(StorykitHostSafety, NothingPlantedAtTheNamesItMakesIsWrittenThrough) {
    if (!mounted) GTEST_SKIP() << why_not;
    enum class Plant { link, fifo, file };
    const std::string refused = "\nP23  Unable to open output file\n";
    const struct {
        const char* label;
        const char* at;  // below C:'s folder
        Plant plant;
        std::string to;  // a link's text ("SECRET": the outside file); a file's bytes
        std::string out;
        int status;
        bool updated;  // CONFIG.SYS has the new text (else the old)
    } cases[] = {
        // The backup is renamed into place over what is there: refused.
        {"c:\\config.bak is a dangling link", "config.bak", Plant::link, "../outside/new",
         installed + asked + "\nP13  Permission denied\n", 1, false},
        {"c:\\config.bak is a link out", "config.bak", Plant::link, "SECRET",
         installed + asked + "\nP13  Permission denied\n", 1, false},
        // The bill's working copy is made before the bill is read.
        {"c:\\kor.! is a link out", "kor.!", Plant::link, "SECRET", refused, 1, false},
        {"c:\\kor.! is a FIFO", "kor.!", Plant::fifo, "", refused, 1, false},
        {"C:\\SYSTEM.!kr\\CONFIG.! is a link out", "system.!kr/CONFIG.!", Plant::link, "SECRET",
         installed + "\nP902  Cannot open C:\\SYSTEM.!kr\\CONFIG.! \n", 1, false},
        {"c:\\CONFIG.!! is a link out", "CONFIG.!!", Plant::link, "SECRET", installed + asked + refused, 1, false},
        {"c:\\CONFIG.!! is a dangling link", "CONFIG.!!", Plant::link, "../outside/new", installed + asked + refused, 1,
         false},
        {"an installed file is a link out", "system.!kr/STORY.DLL", Plant::link, "SECRET", installed + refused, 1, false},
        {"a file left at c:\\CONFIG.!! by an earlier run is replaced", "CONFIG.!!", Plant::file, "stale",
         installed + asked + rebooted, 0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        fresh_hard_disk();
        const std::string at = c + "/" + k.at;
        const std::string to = k.to == "SECRET" ? outside.secret_path : k.to;
        if (k.plant == Plant::link) kor::testing::plant_link(to, at);
        if (k.plant == Plant::fifo) kor::testing::plant_fifo(at);
        if (k.plant == Plant::file) tmp.write_file("c/" + std::string(k.at), k.to);

        RunResult r = install("A=" + a + ";C=" + c, "\ny\n");
        EXPECT_EQ(transcript(r.out), "\nKOR target drive ? (default C:)\n" + k.out);
        EXPECT_EQ(r.status, k.status);
        EXPECT_TRUE(kor::testing::is_plain_file(c + "/CONFIG.SYS"));
        EXPECT_EQ(read_host_file(c + "/CONFIG.SYS"), k.updated ? new_config : old_config);
        if (k.plant == Plant::link) {
            EXPECT_EQ(link_text(at), to) << "the link is left as it was";
        }
        if (k.plant == Plant::fifo) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(at)));
        }
        if (k.plant == Plant::file) {
            EXPECT_FALSE(kor::testing::host_file_exists(at));
        }
        EXPECT_EQ(read_host_file(a + "/system.!kr/KOR.bom"), bill);
        expect_outside_untouched();
    }
}

// CONFIG.SYS itself a link out of the drive is not read (its bytes would
// become the new version) and stays as it is.
TEST_F(StorykitHostSafety, AConfigSysLinkedOutIsNeitherReadNorReplaced) {
    if (!mounted) GTEST_SKIP() << why_not;
    fs::remove(c + "/CONFIG.SYS");
    kor::testing::plant_link(outside.secret_path, c + "/CONFIG.SYS");
    RunResult r = install("A=" + a + ";C=" + c, "\ny\n");
    EXPECT_EQ(transcript(r.out),
              "\nKOR target drive ? (default C:)\n" + installed + "\nP902  Cannot open c:\\config.sys \n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(link_text(c + "/CONFIG.SYS"), outside.secret_path);
    expect_outside_untouched();
}

// One folder under two drive letters is one drive: installing from it onto
// itself, or copying it onto itself, would empty the files it reads.
TEST_F(StorykitHostSafety, OneFolderUnderTwoLettersIsOneDrive) {
    if (!mounted) GTEST_SKIP() << why_not;
    const std::string same = "\nP21  Source drive and target drive may not be same.\n";
    RunResult r = install("A=" + a + ";C=" + a + "/.", "\n");
    EXPECT_EQ(transcript(r.out), "\nKOR target drive ? (default C:)\n" + same);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_host_file(a + "/system.!kr/KOR.bom"), bill);

    // Copy mode, from C: onto a D: that is C:'s folder through a link.
    kor::testing::plant_link(a, tmp.path + "/a-link");
    r = kor::testing::run_program(
        kor::testing::program_path("storykit"), {"d"},
        {{"KOR_DRIVES", "C=" + a + ";D=" + tmp.path + "/a-link"}, {"KOR_MACHINE_MODE", "os2"}}, a, "", "",
        hang_limit_ms);
    EXPECT_EQ(transcript(r.out), "\n" + same);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_host_file(a + "/system.!kr/KOR.bom"), bill);
    EXPECT_EQ(read_host_file(a + "/system.!kr/STORY.DLL"), "story library");
}

// A CONFIG.SYS that its owner keeps private stays theirs and private, and
// so does its backup.
TEST_F(StorykitHostSafety, AReplacedConfigSysKeepsItsModeAndOwner) {
    if (!mounted) GTEST_SKIP() << why_not;
    if (::geteuid() != 0) GTEST_SKIP() << "giving CONFIG.SYS to another user needs root";
    const uid_t other = 4321;
    const std::string config = c + "/CONFIG.SYS";
    ASSERT_EQ(::chown(config.c_str(), other, other), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(config.c_str(), 0600), 0);

    RunResult r = install("A=" + a + ";C=" + c, "\ny\n");
    EXPECT_EQ(transcript(r.out), "\nKOR target drive ? (default C:)\n" + installed + asked + rebooted);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_host_file(config), new_config);
    for (const std::string& path : {config, c + "/config.bak"}) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, other);
        EXPECT_EQ(st.st_gid, other);
    }
    EXPECT_EQ(read_host_file(c + "/config.bak"), old_config);
}

}  // namespace
}  // namespace kor::storykit
