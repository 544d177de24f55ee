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
#include "tests/support/fault_sweep.h"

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
        kor::testing::map_drive(fake.host, 'A', {root + "/a"});
        kor::testing::map_drive(fake.host, 'C', {root + "/c"});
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

}  // namespace
}  // namespace kor::storykit
