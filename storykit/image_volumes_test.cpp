// End to end: the built storykit installing from installation diskette
// images that Debian's own tools made (mkfs.fat) and filled (mmd, mcopy),
// onto a folder or a hard-disk image C:, read back with mcopy and checked
// with fsck.fat -n. An image counts with its own size: a diskette image is
// a small drive, so the CONFIG.SYS update is offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "storykit/startup.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_tools.h"
#include "tests/support/vhd_tools.h"
#include "tests/support/image_trace.h"
#include "tests/support/program_runner.h"

namespace kor::storykit {
namespace {

namespace fs = std::filesystem;
using kor::testing::host_file_state;
using kor::testing::HostFileState;
using kor::testing::RunResult;
using kor::testing::TempDir;
using kor::testing::ToolImage;
using Files = std::map<std::string, std::string>;

#define SKIP_WITHOUT_FAT_TOOLS()                                        \
    do {                                                                \
        const std::string missing = kor::testing::missing_fat_tools();  \
        if (!missing.empty()) GTEST_SKIP() << missing;                  \
    } while (0)

const std::string notice(start_notice);
const std::string prompt_c = "\nKOR target drive ? (default C:)\n";
const std::string completed = "\nStorykit completed successfully.\n";
const std::string offered =
    "\n\nP903  The C:\\CONFIG.SYS file needs to be changed.\n"
    "Do you want to automatically update it (Y/N)? \n\n"
    "\nTo make the changes effective your computer must be rebooted.\n"
    "Press and hold the Alt and Ctrl keys and then press the Del key.\n";

std::string copy_line(const std::string& source, const std::string& directory) {
    std::string padded = source.size() < 28 ? source + std::string(28 - source.size(), ' ') : source;
    return "  Copy   " + padded + " to " + directory + "\n";
}

std::string source_request(int number) {
    return "\nInsert source diskette " + std::to_string(number) + " in drive A:\nPress any key to continue.\n";
}

// The output with the running time's figures written as M:SS.
std::string timed_as_mss(const std::string& out) {
    const std::string head = "\nRunning time(mins:secs): ";
    std::string shown = out;
    if (const std::size_t at = shown.rfind(head); at != std::string::npos) {
        const std::size_t from = at + head.size();
        shown.replace(from, shown.find('\n', from) - from, "M:SS");
    }
    return shown;
}

// The output without its last line, which must be the running-time line.
std::string without_running_time(const std::string& out) {
    const std::string head = "\nRunning time(mins:secs): ";
    const std::size_t at = out.rfind(head);
    return at == std::string::npos ? "(no running-time line) " + out : out.substr(0, at);
}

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
const std::string config_sys = "FILES=20\r\nDEVICE=C:\\OS2\\VIDSTART.SYS\r\nLIBPATH=.;C:\\OS2\\DLL;\r\n";
const std::string updated_config_sys =
    "FILES=20\r\nDEVICE=C:\\OS2\\VIDSTART.SYS\r\nLIBPATH=.;C:\\OS2\\DLL;C:\\SYSTEM.!kr;C:\\MMEDIA\\DLL;\r\n"
    "IOPL=YES\r\nDEVICE=C:\\SYSTEM.!kr\\SNDDRV_A.sys\r\nSET PATH=C:\\SYSTEM.!kr\r\n"
    "DEVICE=C:\\MMEDIA\\VIDCARD.sys\r\nSET MMEDIA=C:\\MMEDIA\r\n";
const std::string installer_bytes(70000, 'i');  // stands for the program on the diskette

// The two installation diskettes: the definition file, the bill and the
// program files on the first, the audio and media files on the second.
const Files first_diskette = {
    {"copy.!ap\\storykit.def", selection},      {"copy.!ap\\STORY.CFG", "story settings"},
    {"system.!kr\\KOR.bom", bill},              {"system.!kr\\storykit.exe", installer_bytes},
    {"system.!kr\\STORY.DLL", "story library"}, {"system.!kr\\STORYED.EXE", "story editor"},
    {"system.!kr\\STORYPRO.EXE", "producer"},
};
const Files second_diskette = {
    {"system.!kr\\SNDDRV_A.SYS", "driver a"},
    {"system.!kr\\SNDLIBB.DLL", "sound b"},
    {"MMEDIA\\INTRO.VID", "intro"},
    {"MMEDIA\\DLL\\MEDLIB.DLL", "media library"},
};

// What the installation puts on C: besides CONFIG.SYS and CONFIG.BAK, by
// upper-case DOS path.
const Files installed = {
    {"MMEDIA\\DLL\\MEDLIB.DLL", "media library"}, {"MMEDIA\\INTRO.VID", "intro"},
    {"SYSTEM.!KR\\KOR.BOM", bill},                {"SYSTEM.!KR\\SNDLIBB.DLL", "sound b"},
    {"SYSTEM.!KR\\STORY.DLL", "story library"},   {"SYSTEM.!KR\\STORYED.EXE", "story editor"},
    {"SYSTEM.!KR\\STORYKIT.EXE", installer_bytes},
};

const std::string installed_lines =
    "\nInstalling the storytelling component\n\n" + copy_line("A:\\system.!kr\\storykit.exe", "C:\\system.!kr") +
    copy_line("A:\\system.!kr\\STORY.DLL", "C:\\system.!kr") +
    copy_line("A:\\system.!kr\\STORYED.EXE", "C:\\system.!kr") + source_request(2) +
    copy_line("A:\\system.!kr\\SNDLIBB.DLL", "C:\\system.!kr") + copy_line("A:\\MMEDIA\\INTRO.VID", "C:\\MMEDIA") +
    copy_line("A:\\MMEDIA\\DLL\\MEDLIB.DLL", "C:\\MMEDIA\\DLL");

void fill(const ToolImage& image, const Files& files) {
    for (const char* dir : {"::/copy.!ap", "::/system.!kr", "::/MMEDIA", "::/MMEDIA/DLL"}) image.mmd(dir);
    image.mcopy_in_tree(files, 700000000);
}

// Every file below a folder, by upper-case DOS path.
Files folder_files(const std::string& dir) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), dir).string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        files[upper_ascii(rel)] = kor::testing::read_host_file(entry.path().string());
    }
    return files;
}

std::map<std::string, std::string> zone_env() {
    if (const char* tz = std::getenv("TZ")) return {{"TZ", tz}};
    return {};
}

// Started as INSTALL, as from the diskette's drive; killed after 20 s.
RunResult install(const std::string& drives, const std::string& cwd, const std::string& input,
                  const std::string& mode = "os2") {
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = drives;
    env["KOR_MACHINE_MODE"] = mode;
    return kor::testing::run_program(kor::testing::program_path("storykit"), {}, env, cwd, input, "INSTALL", 20000);
}

struct InstallationSet {
    std::unique_ptr<ToolImage> d1 = ToolImage::diskette(1440);
    std::unique_ptr<ToolImage> d2 = ToolImage::diskette(1440);
    InstallationSet() {
        fill(*d1, first_diskette);
        fill(*d2, second_diskette);
    }
    std::string a() const { return "A=" + d1->path + "|" + d2->path; }
};

TEST(ImageVolumes, InstallsFromAnImageSetAndUpdatesConfigSysOnAFolderOrAHardDiskImage) {
    SKIP_WITHOUT_FAT_TOOLS();
    struct Target {
        const char* name;
        // Makes C: holding CONFIG.SYS; returns its KOR_DRIVES entry and a
        // reader of every file it holds afterwards.
        std::function<std::string(TempDir&, std::function<Files()>*)> make;
    };
    std::unique_ptr<ToolImage> hard_disk;
    const Target targets[] = {
        {"a folder",
         [](TempDir& tmp, std::function<Files()>* files) {
             const std::string c = tmp.make_dir("c");
             tmp.write_file("c/CONFIG.SYS", config_sys);
             *files = [c] { return folder_files(c); };
             return "C=" + c;
         }},
        {"a FAT16 hard-disk image with a partition table",
         [&hard_disk](TempDir&, std::function<Files()>* files) {
             hard_disk = ToolImage::hard_disk(16);
             hard_disk->mcopy_in("CONFIG.SYS", config_sys, "::/", 700000000);
             const ToolImage* image = hard_disk.get();
             *files = [image] {
                 EXPECT_EQ(image->fsck_report(), "");
                 return image->mcopy_out_all();
             };
             return "C=" + image->path;
         }},
        {"a dynamic VHD as an emulator keeps its hard disk",
         [&hard_disk](TempDir& tmp, std::function<Files()>* files) {
             hard_disk = ToolImage::hard_disk(16);
             hard_disk->mcopy_in("CONFIG.SYS", config_sys, "::/", 700000000);
             const std::string vhd = tmp.path + "/c.vhd";
             EXPECT_TRUE(kor::testing::raw_to_vhd(hard_disk->path, vhd, "dynamic"));
             const ToolImage* image = hard_disk.get();
             *files = [image, vhd] {
                 EXPECT_EQ(kor::testing::vhd_structure_report(vhd), "");
                 EXPECT_TRUE(kor::testing::vhd_to_raw(vhd, image->path));
                 EXPECT_EQ(image->fsck_report(), "");
                 return image->mcopy_out_all();
             };
             return "C=" + vhd;
         }},
    };
    const InstallationSet set;
    const HostFileState before_1 = host_file_state(set.d1->path), before_2 = host_file_state(set.d2->path);
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        if (std::string(target.name).find("VHD") != std::string::npos && !kor::testing::missing_qemu_img().empty()) {
            continue;
        }
        TempDir tmp;
        std::function<Files()> files;
        const std::string c = target.make(tmp, &files);

        // Enter takes C:, a key answers the request for diskette 2, y the question.
        const RunResult r = install(set.a() + ";" + c, tmp.path, "\nky");

        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(without_running_time(r.out), notice + prompt_c + installed_lines + offered + completed);
        EXPECT_EQ(r.err, "");
        Files expected = installed;
        expected["CONFIG.SYS"] = updated_config_sys;
        expected["CONFIG.BAK"] = config_sys;
        EXPECT_EQ(files(), expected);
        EXPECT_EQ(host_file_state(set.d1->path), before_1) << "an installation image is only read";
        EXPECT_EQ(host_file_state(set.d2->path), before_2) << "an installation image is only read";
    }
}

// Two installers onto one hard-disk image C:: the second finds the first
// holding C:'s root (the first is at its question) and stops before it
// reads, asks or writes anything of the update; the first completes.
TEST(ImageVolumes, ASecondInstallerOntoTheSameImageStopsAtTheUpdate) {
    SKIP_WITHOUT_FAT_TOOLS();
    const InstallationSet set;
    TempDir tmp;
    auto c = ToolImage::hard_disk(16);
    c->mcopy_in("CONFIG.SYS", config_sys, "::/", 700000000);
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = set.a() + ";C=" + c->path;
    env["KOR_MACHINE_MODE"] = "os2";
    kor::testing::RunningProgram first;
    ASSERT_TRUE(kor::testing::start_program(&first, kor::testing::program_path("storykit"), {}, env, tmp.path,
                                            "INSTALL"));
    kor::testing::send_input(first, "\nk");
    ASSERT_TRUE(kor::testing::wait_for_output(first, "Do you want to automatically update it (Y/N)? "))
        << first.result.out;

    const RunResult second = install(set.a() + ";C=" + c->path, tmp.path, "\nky");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(without_running_time(second.out),
              notice + prompt_c + installed_lines +
                  "\nP907  C:\\CONFIG.SYS is being updated by another run; try again when it has finished.\n");

    kor::testing::send_input(first, "y");
    const RunResult& done = kor::testing::finish_program(first);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(without_running_time(done.out), notice + prompt_c + installed_lines + offered + completed);
    EXPECT_EQ(c->fsck_report(), "");
    Files expected = installed;
    expected["CONFIG.SYS"] = updated_config_sys;
    expected["CONFIG.BAK"] = config_sys;
    EXPECT_EQ(c->mcopy_out_all(), expected);
}

// An installation syncs the image C: after its last write of it (the
// temporary file's removal after the update), before it reports success.
TEST(ImageVolumes, AnInstallationSyncsTheImageAfterItsLastWrite) {
    SKIP_WITHOUT_FAT_TOOLS();
    const InstallationSet set;
    TempDir tmp;
    auto c = ToolImage::hard_disk(16);
    c->mcopy_in("CONFIG.SYS", config_sys, "::/", 700000000);
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = set.a() + ";C=" + c->path;
    env["KOR_MACHINE_MODE"] = "os2";
    const kor::testing::ImageTrace trace = kor::testing::trace_image_calls(
        c->path, kor::testing::program_path("storykit"), {}, env, tmp.path, "\nky", "INSTALL");
    if (!trace.skipped.empty()) GTEST_SKIP() << trace.skipped;
    EXPECT_EQ(trace.run.status, 0) << trace.run.out;
    EXPECT_TRUE(trace.synced_after_last_write()) << ::testing::PrintToString(trace.calls);
    EXPECT_EQ(c->fsck_report(), "");
}

// The size that decides is the image's own: a hard-disk image in A: is a
// large source, and the update is not offered, as from a large drive.
TEST(ImageVolumes, ALargeImageAsTheSourceIsNoDiskette) {
    SKIP_WITHOUT_FAT_TOOLS();
    auto source = ToolImage::hard_disk(16);
    Files all = first_diskette;
    all.insert(second_diskette.begin(), second_diskette.end());
    fill(*source, all);
    TempDir tmp;
    const std::string c = tmp.make_dir("c");
    tmp.write_file("c/CONFIG.SYS", config_sys);

    const RunResult r = install("A=" + source->path + ";C=" + c, tmp.path, "\n");

    EXPECT_EQ(r.status, 0);
    std::string lines = installed_lines;
    lines.erase(lines.find(source_request(2)), source_request(2).size());
    EXPECT_EQ(without_running_time(r.out), notice + prompt_c + lines + completed) << "no question, no reminder";
    EXPECT_EQ(kor::testing::read_host_file(c + "/CONFIG.SYS"), config_sys);
}

// Copy mode onto a blank diskette image: a small target, so it also gets
// the installer as install.exe and the definition file, and can install.
TEST(ImageVolumes, CopyModeMakesAnInstallationDisketteImage) {
    SKIP_WITHOUT_FAT_TOOLS();
    TempDir tmp;
    const std::string c = tmp.make_dir("c");
    Files all = first_diskette;
    all.insert(second_diskette.begin(), second_diskette.end());
    for (const auto& [dos, bytes] : all) {
        std::string rel = dos;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        tmp.write_file("c/" + rel, bytes);
    }
    auto blank = ToolImage::diskette(1440);
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = "A=" + blank->path + ";C=" + c;
    env["KOR_MACHINE_MODE"] = "os2";

    const RunResult r =
        kor::testing::run_program(kor::testing::program_path("storykit"), {}, env, c, "\n", "", 20000);

    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(without_running_time(r.out).ends_with(completed)) << r.out;
    const Files made = blank->mcopy_out_all();
    auto at = [&made](const std::string& path) {
        auto it = made.find(path);
        return it == made.end() ? std::string("(missing)") : it->second;
    };
    EXPECT_TRUE(at("INSTALL.EXE") == installer_bytes);
    EXPECT_EQ(at("COPY.!AP\\STORYKIT.DEF"), selection);
    EXPECT_EQ(at("SYSTEM.!KR\\KOR.BOM"), bill);
    EXPECT_EQ(at("MMEDIA\\DLL\\MEDLIB.DLL"), "media library");
    EXPECT_EQ(blank->fsck_report(), "");
}

// Damaged installation images: the run ends with a message, in good time,
// and neither image is written. An image that holds no volume to trust is
// an empty drive; a broken chain is a file that cannot be opened (P22) and
// a broken directory a failing medium (32, which the installer's catalogue
// shows with its fallback text).
TEST(ImageVolumes, ADamagedInstallationImageEndsTheRunWithAMessage) {
    SKIP_WITHOUT_FAT_TOOLS();
    using Damage = void (*)(const InstallationSet&);
    struct Case {
        const char* name;
        Damage damage;
        std::string shown;  // the output after the prompt for the target
    };
    const std::string timer = "\nRunning time(mins:secs): M:SS\n";
    const std::string heading = "\nInstalling the storytelling component\n\n";
    const std::string program_files = heading + copy_line("A:\\system.!kr\\storykit.exe", "C:\\system.!kr") +
                                      copy_line("A:\\system.!kr\\STORY.DLL", "C:\\system.!kr") +
                                      copy_line("A:\\system.!kr\\STORYED.EXE", "C:\\system.!kr");
    const std::string not_on_2 = "\nP20  File A:\\system.!kr\\SNDLIBB.DLL not found.  Incorrect diskette volume.";
    const Case cases[] = {
        {"random bytes in the first image's boot sector",
         [](const InstallationSet& s) { s.d1->scramble_boot_sector(3); },
         "\nP99  INTERNAL: System call failed: STORYKIT.DEF\n"},
        // Each key asks again, until the input ends.
        {"random bytes in the second image's boot sector",
         [](const InstallationSet& s) { s.d2->scramble_boot_sector(4); },
         program_files + source_request(2) + not_on_2 + source_request(2) + not_on_2 + source_request(2) + not_on_2 +
             source_request(2) + not_on_2 + source_request(2) + "\nP29  KOR storykit terminated.\n" + timer},
        {"the bill's chain looping",
         [](const InstallationSet& s) {
             const auto chain = s.d1->clusters_of("::/system.!kr/KOR.bom");
             s.d1->set_fat_entry(chain[0], chain[0]);
         },
         "\nP22  File A:\\system.!kr\\KOR.bom is listed in KOR.bom but it cannot be found.\n" + timer},
        {"a cluster out of range in the installer's chain",
         [](const InstallationSet& s) {
             const auto chain = s.d1->clusters_of("::/system.!kr/storykit.exe");
             s.d1->set_fat_entry(chain[10], 0xFF2);
         },
         heading + copy_line("A:\\system.!kr\\storykit.exe", "C:\\system.!kr") +
             "\nP22  File A:\\system.!kr\\storykit.exe is listed in KOR.bom but it cannot be found.\n" + timer},
        {"a directory of the second image looping",
         [](const InstallationSet& s) {
             const auto chain = s.d2->clusters_of("::/MMEDIA");
             s.d2->set_fat_entry(chain[0], chain[0]);
         },
         program_files + source_request(2) + copy_line("A:\\system.!kr\\SNDLIBB.DLL", "C:\\system.!kr") +
             "\nP99  INTERNAL: Message 32 not in SKMSG.cnc.\n" + timer},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const InstallationSet set;
        k.damage(set);
        const HostFileState before_1 = host_file_state(set.d1->path), before_2 = host_file_state(set.d2->path);
        TempDir tmp;
        const std::string c = tmp.make_dir("c");
        tmp.write_file("c/CONFIG.SYS", config_sys);

        const RunResult r = install(set.a() + ";C=" + c, tmp.path, "\nkkky");

        EXPECT_EQ(r.status, 1) << "137: it hung and was killed";
        EXPECT_EQ(timed_as_mss(r.out), notice + prompt_c + k.shown);
        EXPECT_EQ(host_file_state(set.d1->path), before_1);
        EXPECT_EQ(host_file_state(set.d2->path), before_2);
        EXPECT_EQ(kor::testing::read_host_file(c + "/CONFIG.SYS"), config_sys);
    }
}

// A CONFIG.SYS inside a hard-disk image whose chain loops: it cannot be
// read, so it is neither backed up nor replaced; the installation says so
// and ends as a failure. fsck.fat finds the image as damaged as before, and
// no more.
TEST(ImageVolumes, ADamagedConfigSysInAHardDiskImageIsLeftAlone) {
    SKIP_WITHOUT_FAT_TOOLS();
    const InstallationSet set;
    auto hard_disk = ToolImage::hard_disk(16);
    std::string long_config = config_sys;
    while (long_config.size() < 5000) long_config += "REM a line to make the file span clusters\r\n";
    hard_disk->mcopy_in("CONFIG.SYS", long_config, "::/", 700000000);
    const auto chain = hard_disk->clusters_of("::/CONFIG.SYS");
    ASSERT_GE(chain.size(), 3u);
    hard_disk->set_fat_entry(chain[1], chain[0]);
    const std::string damage = hard_disk->fsck_report();
    ASSERT_NE(damage, "");
    TempDir tmp;

    const RunResult r = install(set.a() + ";C=" + hard_disk->path, tmp.path, "\nky\ny\n");

    EXPECT_EQ(r.status, 1);
    const std::string cannot_open = "P902  Cannot open c:\\config.sys \n";
    EXPECT_TRUE(without_running_time(r.out).ends_with("\n" + cannot_open)) << r.out;
    EXPECT_EQ(r.out.find("P903"), std::string::npos) << "no update is offered for a file that cannot be read";
    const std::vector<std::string> listing = hard_disk->mdir_all();
    EXPECT_NE(std::find(listing.begin(), listing.end(), "::/CONFIG.SYS"), listing.end());
    for (const char* made : {"::/CONFIG.BAK", "::/CONFIG.!!", "::/SYSTEM.!KR/CONFIG.!"}) {
        EXPECT_EQ(std::find(listing.begin(), listing.end(), made), listing.end()) << made;
    }
    EXPECT_EQ(hard_disk->fsck_report(), damage);
}

}  // namespace
}  // namespace kor::storykit
