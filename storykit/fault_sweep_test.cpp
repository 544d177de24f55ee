// Every host call of an installation failing in turn, and the run stopped at
// every call that changes a file: C:\CONFIG.SYS is always the old file or
// the new one, C:\CONFIG.BAK the old backup or a whole copy of the old
// configuration, the diskette is never changed, and success means exactly
// the fault-free result.
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storykit/startup.h"
#include "tests/support/bill_builder.h"
#include "tests/support/fat_tools.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/vhd_tools.h"

namespace kor::storykit {
namespace {

using kor::testing::FaultKind;
using kor::testing::SweepRun;

std::string first_findings(const std::vector<std::string>& findings) {
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < 20; ++i) text += findings[i] + "\n";
    return text;
}

const std::vector<std::pair<std::string, std::string>> diskette = {
    {"copy.!ap/storykit.def", "C A 1 0 1 1 0\r\n"},  // code 1, audio, video
    {"system.!kr/KOR.bom",
     "M Installing the storytelling component\r\n"
     "F P system.!kr   STORY    DLL\r\n"
     "F 1 system.!kr   STORYED  EXE\r\n"
     "F 9 system.!kr   SNDLIBB  DLL\r\n"
     "F W MMEDIA       INTRO    VID\r\n"
     "F Y MMEDIA\\DLL   MEDLIB   DLL\r\n"},
    {"system.!kr/STORY.DLL", "story library"},
    {"system.!kr/STORYED.EXE", "story editor"},
    {"system.!kr/SNDLIBB.DLL", "sound b"},
    {"MMEDIA/INTRO.VID", "intro"},
    {"MMEDIA/DLL/MEDLIB.DLL", "media library"},
};
const std::string old_config = "FILES=20\r\nDEVICE=C:\\OS2\\VIDSTART.SYS\r\nLIBPATH=.;C:\\OS2\\DLL;\r\n";
const std::string old_backup = "an older backup\r\n";

TEST(StorykitFaultSweep, ConfigurationIsOldOrNewAndSuccessIsTheWholeInstallation) {
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        for (const auto& [rel, bytes] : diskette) kor::testing::write_bill_file(root + "/a/" + rel, bytes);
        kor::testing::write_bill_file(root + "/c/CONFIG.SYS", old_config);
        kor::testing::write_bill_file(root + "/c/CONFIG.BAK", old_backup);
        kor::testing::map_drive(fake.machine, 'A', {root + "/a"});
        kor::testing::map_drive(fake.machine, 'C', {root + "/c"});
        // A: a diskette, C: a hard disk, whatever the scratch folder lies on.
        auto space = fake.host.fs_space;
        const std::string a = root + "/a";
        fake.host.fs_space = [space, a](const std::string& path, std::uint64_t* free_bytes, std::uint64_t* total) {
            int rc = space(path, free_bytes, total);
            if (rc == 0) *total = path == a ? 1474560 : 500000000;
            if (rc == 0) *free_bytes = path == a ? 0 : 400000000;
            return rc;
        };
        fake.host.removable_media = [](const std::string&) { return 0; };
        fake.host.getcwd = [a](std::string* cwd) {
            *cwd = a;
            return true;
        };
        fake.console->input = "\ny\ny\n";  // the default drive, update, replace the backup
        Installer installer;
        installer.console = fake.with(catalogue_b());
        run->success = run_storykit(installer, {a + "/INSTALL.EXE"}) == 0;
    };
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        const std::string label = run.label() + ": ";
        const std::string new_config = clean.tree.at("c/CONFIG.SYS");
        auto config = run.tree.find("c/CONFIG.SYS");
        if (config == run.tree.end() || (config->second != old_config && config->second != new_config)) {
            findings->push_back(label + "CONFIG.SYS is neither the old nor the new one");
        }
        auto backup = run.tree.find("c/CONFIG.BAK");
        if (backup == run.tree.end() || (backup->second != old_backup && backup->second != old_config)) {
            findings->push_back(label + "CONFIG.BAK is neither the old backup nor a whole copy of CONFIG.SYS");
        }
        if (kor::testing::subtree(run.tree, "a/") != kor::testing::subtree(clean.tree, "a/")) {
            findings->push_back(label + "the diskette changed");
        }
        if (run.tree.count("c/CONFIG.!!") && !kor::testing::delete_failed(run, "CONFIG.!!") && !run.crashed) {
            findings->push_back(label + "a staging copy of CONFIG.SYS was left behind");
        }
    };
    // A success that differs on purpose: a work copy c:\kor.! that cannot be
    // deleted after the bill was read stays (its delete is deliberately
    // ignored: it is only a copy of the bill).
    auto accept = [&](const SweepRun& clean, const SweepRun& run) {
        auto tree = run.tree;
        tree.erase("c/kor.!");
        return kor::testing::delete_failed(run, "kor.!") && run.out == clean.out && tree == clean.tree;
    };
    const kor::testing::SweepFigures figures =
        kor::testing::run_sweep(scenario, check, {{FaultKind::write, {32, 28}}}, accept);
    std::cout << "storykit sweep: " << figures.summary() << "\n" << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    // Every planned fault happened: the runs are alike up to their fault,
    // so each call of the fault-free run was failed once.
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

// The same installation onto a FAT16 hard-disk image C:. Inside the image
// CONFIG.SYS and CONFIG.BAK keep the folder's promises, AUTOEXEC.BAT (which
// nothing writes) stays byte for byte, and the image passes fsck.fat -n
// after every failure (after a stop: at most lost clusters, an overlong
// chain or a second FAT copy behind the first).
// A dynamic VHD of that disk (blocks of 4 KB, so that the installation adds
// some) keeps those promises inside, and opens as a VHD after every run.
void sweep_installation_into_disk(bool vhd) {
    // The smallest FAT16 volume (4,085 clusters and some), a partition from
    // sector 63: each run copies the image, so small is quick.
    auto geometry = kor::testing::hard_disk_geometry(4);
    geometry.total_sectors = 4400;
    geometry.sectors_per_cluster = 1;
    geometry.partition_start = 63;
    const std::uint64_t offset = std::uint64_t{geometry.partition_start} * 512;
    const std::string autoexec = "PATH C:\\DOS\r\n";
    const std::string start = kor::testing::image_bytes(
        geometry, {{"CONFIG.SYS", old_config}, {"CONFIG.BAK", old_backup}, {"AUTOEXEC.BAT", autoexec}});
    ASSERT_EQ(kor::testing::image_fsck(start, offset), "");
    const std::string file = vhd ? "c.vhd" : "c.img";
    std::string stored = start;
    if (vhd) {
        const auto wrapped = kor::testing::wrap_in_vhd(std::vector<std::uint8_t>(start.begin(), start.end()), true, 4096);
        stored.assign(wrapped.begin(), wrapped.end());
    }
    // The disk a run left; for a VHD, "" when it no longer opens.
    auto disk_of = [&](const SweepRun& run) {
        std::string disk = run.tree.at(file);
        if (vhd && !kor::testing::vhd_disk_bytes(run.tree.at(file), &disk)) return std::string();
        return disk;
    };
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        // A clock well after the image file's stamp: the driver trusts what
        // it read while the image stays as it left it.
        fake.console->now = 4000000000;
        for (const auto& [rel, bytes] : diskette) kor::testing::write_bill_file(root + "/a/" + rel, bytes);
        kor::testing::write_bill_file(root + "/" + file, stored);
        kor::testing::map_drive(fake.machine, 'A', {root + "/a"});
        kor::testing::map_image_drive(fake.machine, 'C', {root + "/" + file});
        auto space = fake.host.fs_space;
        const std::string a = root + "/a";
        fake.host.fs_space = [space, a](const std::string& path, std::uint64_t* free_bytes, std::uint64_t* total) {
            int rc = space(path, free_bytes, total);
            if (rc == 0 && path == a) *total = 1474560, *free_bytes = 0;
            return rc;
        };
        fake.host.removable_media = [](const std::string&) { return 0; };
        fake.host.getcwd = [a](std::string* cwd) {
            *cwd = a;
            return true;
        };
        fake.console->input = "\ny\ny\n";
        Installer installer;
        installer.console = fake.with(catalogue_b());
        run->success = run_storykit(installer, {a + "/INSTALL.EXE"}) == 0;
    };
    // A 2 MB image to check after each of some 700 runs: the runs whose
    // fault was no write are checked one in four.
    const kor::testing::ImageUnderSweep image{
        "c.img", start, offset, [](const std::string& path) { return path != "AUTOEXEC.BAT"; }, 4};
    std::string new_config;  // the fault-free run's
    auto check = [&](const SweepRun& clean, const SweepRun& any_run, std::vector<std::string>* findings) {
        const std::string label = any_run.label() + ": ";
        SweepRun run = any_run;
        run.tree.erase(file);
        run.tree["c.img"] = disk_of(any_run);
        if (run.tree["c.img"].empty()) {
            findings->push_back(label + "the VHD no longer opens");
            return;
        }
        const auto files = kor::testing::image_files(run.tree.at("c.img"));
        if (new_config.empty()) new_config = kor::testing::image_files(disk_of(clean)).at("CONFIG.SYS");
        auto config = files.find("CONFIG.SYS");
        if (config == files.end() || (config->second != old_config && config->second != new_config)) {
            findings->push_back(label + "CONFIG.SYS is neither the old nor the new one");
        }
        auto backup = files.find("CONFIG.BAK");
        if (backup == files.end() || (backup->second != old_backup && backup->second != old_config)) {
            findings->push_back(label + "CONFIG.BAK is neither the old backup nor a whole copy of CONFIG.SYS");
        }
        if (kor::testing::subtree(run.tree, "a/") != kor::testing::subtree(clean.tree, "a/")) {
            findings->push_back(label + "the diskette changed");
        }
        if (files.count("CONFIG.!!") && !run.crashed && !(run.fired && run.plan.kind == FaultKind::write_at)) {
            findings->push_back(label + "a staging copy of CONFIG.SYS was left behind");
        }
        kor::testing::check_image(run, image, findings);
    };
    // As on a folder: the work copy KOR.! whose delete failed may stay.
    auto accept = [&](const SweepRun& clean, const SweepRun& run) {
        auto files = kor::testing::image_files(disk_of(run));
        files.erase("KOR.!");
        return run.out == clean.out && files == kor::testing::image_files(disk_of(clean));
    };
    const kor::testing::SweepFigures figures =
        kor::testing::run_sweep(scenario, check, {{FaultKind::write_at, {32, 28}}}, accept);
    std::cout << "storykit into " << file << " sweep: " << figures.summary() << "; fsck.fat runs "
              << kor::testing::image_fsck_runs() << "\n"
              << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

TEST(StorykitFaultSweep, AnInstallationIntoAHardDiskImageLeavesItSound) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    sweep_installation_into_disk(false);
}

TEST(StorykitFaultSweep, AnInstallationIntoADynamicVhdLeavesItSound) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    sweep_installation_into_disk(true);
}

}  // namespace
}  // namespace kor::storykit
