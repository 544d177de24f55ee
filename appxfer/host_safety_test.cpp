// End to end: appxfer moving an application whose folders hold what an
// archive can plant — links out of the drive, dangling links, FIFOs, a link
// to a device — never reads or writes outside its drives, never hangs, and
// keeps a private file private.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "appxfer/testing/transfer_machine.h"
#include "tests/support/planted_links.h"
#include "tests/support/scratch_medium.h"

namespace kor::appxfer {
namespace {

using kor::testing::files_holding;
using kor::testing::link_text;
using kor::testing::OutsideFolder;
using kor::testing::plant_fifo;
using kor::testing::plant_link;
using testing::copy_line;
using testing::entries_of;
using testing::host_file;
using testing::list_bill;
using testing::Machine;
using testing::timer_line;
using testing::transcript;

using Names = std::vector<std::string>;

// A run that would wait on a FIFO or copy a device forever fails in time.
constexpr int hang_limit_ms = 15000;

std::string missing(const std::string& path) {
    return "Q620  File " + path + " is in application list but does not exist\n";
}

int mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

int links_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_nlink) : -1;
}

// The umask a user usually has, for the runs of one test.
struct Umask {
    mode_t saved = ::umask(022);
    ~Umask() { ::umask(saved); }
};

// MYAPP on C: (the volume marker, the bill, the listed files) and a private
// folder beside the drives.
struct AppxferHostSafety : ::testing::Test {
    Umask umask;
    Machine m;
    OutsideFolder outside{m.tmp};
    std::string app = m.c + "/MYAPP.!ap";
    std::string source_bill;

    void make_app(const std::vector<kor::testing::ListSpec>& records,
                  const std::vector<std::pair<std::string, std::string>>& files) {
        source_bill = list_bill(records).bytes;
        Machine::put(app, "volume", "1\r\n");
        Machine::put(app, "MYAPP._bm", source_bill);
        for (const auto& [name, bytes] : files) Machine::put(app, name, bytes);
    }
    // A run in machine `mode` that is killed if it hangs.
    kor::testing::RunResult run(const std::string& mode) {
        return kor::testing::run_program(kor::testing::program_path("appxfer"), {"C:MYAPP", "A:"},
                                         {{"KOR_DRIVES", m.drives()}, {"KOR_MACHINE_MODE", mode}}, m.c, "", "",
                                         hang_limit_ms);
    }
    // Nothing outside the drives changed, and none of its bytes is on a drive.
    void expect_outside_untouched(const std::string& label) {
        EXPECT_EQ(outside.changes(), "") << label;
        for (const std::string& drive : {m.c, m.a[0]}) {
            EXPECT_EQ(files_holding(drive, outside.secret), Names{}) << label << ": " << drive;
        }
    }
};

TEST_F(AppxferHostSafety, ListedFilesOutsideTheDriveAreMissingAndCopiesKeepTheirPrivacy) {
    make_app({{"F", "STORY", "README"},
              {"F", "STORY", "KEY"},
              {"F", "STORY", "ZERO"},
              {"F", "STORY", "PIPE"},
              {"F", "STORY", "SHARED"},
              {"F", "STORY", "PRIVATE"},
              {"F", "STORY", "PUBLIC"}},
             {{"PRIVATE._ST", "private"}, {"PUBLIC._ST", "public"}});
    Machine::put(m.c, "COMMON/SHARED.DAT", "shared");
    plant_link("../../outside/id_rsa", app + "/README._ST");  // relative, out of the drive
    plant_link(outside.secret_path, app + "/KEY._ST");        // absolute
    plant_link("/dev/zero", app + "/ZERO._ST");
    plant_fifo(app + "/PIPE._ST");
    plant_link("../COMMON/SHARED.DAT", app + "/SHARED._ST");  // inside the drive: followed
    ::chmod((app + "/PRIVATE._ST").c_str(), 0600);
    ::chmod((app + "/PUBLIC._ST").c_str(), 0664);

    // In mode 0 the listed files go through the command processor.
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        std::filesystem::remove_all(m.a[0] + "/MYAPP.!ap");
        kor::testing::RunResult r = run(mode);

        const std::string from = "C:\\MYAPP.!ap\\", to = "A:\\MYAPP.!ap";
        EXPECT_EQ(transcript(r.out),
                  copy_line(from + "MYAPP._bm", to) + missing(from + "README._ST") + missing(from + "KEY._ST") +
                      missing(from + "ZERO._ST") + missing(from + "PIPE._ST") + copy_line(from + "SHARED._ST", to) +
                      copy_line(from + "PRIVATE._ST", to) + copy_line(from + "PUBLIC._ST", to) + timer_line);
        EXPECT_EQ(r.status, 1);
        const std::string target = m.a[0] + "/MYAPP.!ap";
        EXPECT_EQ(entries_of(target), (Names{"MYAPP._bm", "PRIVATE._ST", "PUBLIC._ST", "SHARED._ST"}));
        EXPECT_EQ(host_file(target + "/SHARED._ST"), "shared");
        EXPECT_EQ(mode_of(target + "/PRIVATE._ST"), 0600);
        EXPECT_EQ(mode_of(target + "/PUBLIC._ST"), 0644) << "the umask still applies";
        expect_outside_untouched(mode);
    }
}

// What an earlier run or an archive left in the target: nothing planted is
// written through, removed or replaced, in the engine's mode and in the
// command processor's.
TEST_F(AppxferHostSafety, WhatIsPlantedInTheTargetIsNeverWrittenThrough) {
    make_app({{"F", "STORY", "CASTLE"}, {"F", "IMAGE", "HALL"}}, {{"CASTLE._ST", "castle"}, {"HALL._IM", "hall"}});
    const std::string bill_line = copy_line("C:\\MYAPP.!ap\\MYAPP._bm", "A:\\MYAPP.!ap");
    const std::string castle_line = copy_line("C:\\MYAPP.!ap\\CASTLE._ST", "A:\\MYAPP.!ap");
    enum class Plant { link, fifo };
    struct Case {
        const char* label;
        Plant plant;
        std::string at;       // below A:'s folder
        std::string to;       // a link's text
        std::string lines;    // the copies shown before the refusal
        std::string refused;  // what the command processor cannot create; empty: the engine refuses in both modes
    };
    const Case cases[] = {
        {"a listed file's name is a link out", Plant::link, "MYAPP.!ap/CASTLE._ST", outside.secret_path,
         bill_line + castle_line, "A:\\MYAPP.!ap\\CASTLE._ST"},
        {"a listed file's name is a dangling link", Plant::link, "MYAPP.!ap/CASTLE._ST", "../../outside/new",
         bill_line + castle_line, "A:\\MYAPP.!ap\\CASTLE._ST"},
        {"a listed file's name is a FIFO", Plant::fifo, "MYAPP.!ap/CASTLE._ST", "", bill_line + castle_line,
         "A:\\MYAPP.!ap\\CASTLE._ST"},
        {"the target bill's name is a link out", Plant::link, "MYAPP.!ap/MYAPP._bm", outside.secret_path, bill_line,
         "A:\\MYAPP.!ap\\MYAPP._bm"},
        {"the application folder is a link out", Plant::link, "MYAPP.!ap", outside.path, bill_line,
         "A:\\MYAPP.!ap\\MYAPP._bm"},
        {"the temporary bill is a link out", Plant::link, "MYAPP.!", outside.secret_path, bill_line, ""},
        {"the temporary bill is a dangling link", Plant::link, "MYAPP.!", "../outside/new", bill_line, ""},
        {"the temporary bill is a FIFO", Plant::fifo, "MYAPP.!", "", bill_line, ""},
    };
    for (const char* mode : {"1", "0"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.label) + ", mode " + mode);
            std::filesystem::remove_all(m.a[0]);
            std::filesystem::create_directories(m.a[0]);
            const std::string at = m.a[0] + "/" + k.at;
            if (k.plant == Plant::link) {
                plant_link(k.to, at);
            } else {
                plant_fifo(at);
            }
            kor::testing::RunResult r = run(mode);
            // The temporary bill's copy shows the error the refused open left.
            const std::string refusal =
                k.refused.empty()        ? "Q13  Permission denied\n"
                : std::string(mode) == "1" ? "Q623  Unable to open target file\n"
                                           : "File creation error - " + k.refused + "\nQ817  Copy failed program aborted.\n";
            EXPECT_EQ(transcript(r.out), k.lines + refusal + timer_line);
            EXPECT_EQ(r.status, 1);
            if (k.plant == Plant::link) {
                EXPECT_EQ(link_text(at), k.to) << "the link is left as it was";
            } else {
                EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(at)));
            }
            expect_outside_untouched(k.label);
            EXPECT_FALSE(kor::testing::host_file_exists(m.c + "/e.!"));
        }
    }
}

// A target file with other names is made afresh, never emptied in place:
// a hard link planted at a listed name keeps the file outside the drives
// as it was, and a target made as a linked copy of the source (cp -al)
// leaves the source's bill and files alone. Both modes, so that the
// command processor's copies are covered as well as the engine's.
TEST_F(AppxferHostSafety, HardLinkedTargetsAreMadeAfresh) {
    make_app({{"F", "STORY", "CASTLE"}, {"F", "IMAGE", "HALL"}}, {{"CASTLE._ST", "castle"}, {"HALL._IM", "hall"}});
    const int outside_mode = mode_of(outside.secret_path);
    const std::string target = m.a[0] + "/MYAPP.!ap";
    for (const char* mode : {"1", "0"}) {
        for (bool linked_copy : {false, true}) {
            SCOPED_TRACE(std::string(linked_copy ? "a linked copy of the source" : "a link planted out") +
                         ", mode " + mode);
            std::filesystem::remove_all(m.a[0]);
            std::filesystem::create_directories(m.a[0]);
            if (linked_copy) {
                std::filesystem::copy(app, target, std::filesystem::copy_options::recursive |
                                                       std::filesystem::copy_options::create_hard_links);
            } else {
                std::filesystem::create_directories(target);
                kor::testing::plant_hard_link(outside.secret_path, target + "/CASTLE._ST");
            }
            kor::testing::RunResult r = run(mode);
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(host_file(target + "/CASTLE._ST"), "castle");
            EXPECT_EQ(host_file(target + "/HALL._IM"), "hall");
            EXPECT_EQ(host_file(app + "/MYAPP._bm"), source_bill) << "the source's bill is never rewritten";
            EXPECT_EQ(host_file(app + "/CASTLE._ST"), "castle");
            EXPECT_EQ(entries_of(app), (Names{"CASTLE._ST", "HALL._IM", "MYAPP._bm", "volume"}));
            // The rewritten bill is a file of the target's own, whatever
            // bytes the rewrite gave it.
            EXPECT_EQ(links_of(app + "/MYAPP._bm"), 1);
            if (!linked_copy) {
                EXPECT_EQ(mode_of(target + "/CASTLE._ST"), outside_mode) << "made afresh with the replaced file's mode";
                expect_outside_untouched(mode);
            }
        }
    }
}

// In mode 0 the command processor writes its lines to c:\e.! for appxfer
// to read: a link planted there is neither written through nor removed.
TEST_F(AppxferHostSafety, ACheckFileLinkedOutIsRefused) {
    make_app({{"F", "STORY", "CASTLE"}}, {{"CASTLE._ST", "castle"}});
    plant_link(outside.secret_path, m.c + "/e.!");
    kor::testing::RunResult r = run("0");
    EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP._bm", "A:\\MYAPP.!ap") +
                                     "File creation error - c:\\e.!\nQ817  Copy failed program aborted.\n" +
                                     timer_line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(link_text(m.c + "/e.!"), outside.secret_path);
    expect_outside_untouched("check file");
}

// A bill that is a device or a FIFO neither fills the target nor makes
// the run wait. The target is a small medium where one can be mounted, so
// that a fault shows as a full diskette rather than a full disk.
TEST_F(AppxferHostSafety, ABillThatIsADeviceOrAFifoEndsTheRun) {
    kor::testing::ScratchMedium medium("size=1m");
    if (medium.mounted) m.a[0] = medium.path();
    make_app({{"F", "STORY", "CASTLE"}}, {{"CASTLE._ST", "castle"}});
    const std::string bill_path = app + "/MYAPP._bm";
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        std::filesystem::remove(bill_path);
        std::filesystem::remove_all(m.a[0] + "/MYAPP.!ap");
        if (fifo) {
            plant_fifo(bill_path);
        } else {
            plant_link("/dev/zero", bill_path);
        }
        kor::testing::RunResult r = run("1");
        // As for a bill that is not there: looked for in its saved form, then
        // the temporary copy cannot read it.
        EXPECT_EQ(transcript(r.out),
                  missing("C:\\MYAPP.!ap\\MYAPP.!bm") + "Q2  No such file or directory\n" + timer_line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries_of(m.a[0]), Names{});
    }
}

// Two spellings of one folder are one application: the transfer is refused
// before anything is written, so the source bill is never rewritten.
TEST_F(AppxferHostSafety, TheSourceApplicationByAnotherSpellingIsRefused) {
    make_app({{"F", "STORY", "CASTLE"}}, {{"CASTLE._ST", "castle"}});
    plant_link(m.c, m.tmp.path + "/c-link");
    plant_link("MYAPP.!ap", m.c + "/NEWAPP.!ap");
    const struct {
        const char* label;
        std::string d;  // D:'s folder; empty: no D:
        std::vector<std::string> args;
    } cases[] = {
        {"D: is C:'s folder with a dot", m.c + "/.", {"C:MYAPP", "D:"}},
        {"D: is C:'s folder through a link", m.tmp.path + "/c-link", {"C:MYAPP", "D:"}},
        {"D: is C:'s folder with a slash", m.c + "/", {"C:myapp", "d:MYAPP"}},
        {"the target folder is a link to the source", "", {"C:MYAPP", "C:NEWAPP"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        kor::testing::RunResult r =
            m.run(k.args, "", "1", {{"KOR_DRIVES", m.drives() + (k.d.empty() ? "" : ";D=" + k.d)}});
        EXPECT_EQ(transcript(r.out), "\nQ617  Source and target applications must be different.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(host_file(app + "/MYAPP._bm"), source_bill);
        EXPECT_EQ(entries_of(app), (Names{"CASTLE._ST", "MYAPP._bm", "volume"}));
    }
}

}  // namespace
}  // namespace kor::appxfer
