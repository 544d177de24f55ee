// Every host call of a two-diskette restore failing in turn, and the run
// stopped at every call that changes a file: the diskettes are never
// changed, no temporary bill stays behind, and success means exactly the
// fault-free result (a joined file whole, the bill rewritten).
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "appxfer/name_checks.h"
#include "appxfer/transfer.h"
#include "appxfer/testing/transfer_machine.h"
#include "common/drive_checks.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/fat_tools.h"
#include "tests/support/fault_sweep.h"

namespace kor::appxfer {
namespace {

using kor::testing::FaultKind;
using kor::testing::SweepRun;

std::string first_findings(const std::vector<std::string>& findings) {
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < 20; ++i) text += findings[i] + "\n";
    return text;
}

TEST(AppxferFaultSweep, ATwoDisketteRestoreIsWholeOrReportedAsFailed) {
    const std::string bill =
        testing::list_bill({{"F", "STORY", "INTRO"}, {"F", "STORY", "HUGE"}, {"F", "IMAGE", "TAIL"}}).bytes;
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        const std::string app = "/MYAPP.!ap/";
        kor::testing::write_bill_file(root + "/d1" + app + "volume", "1\r\n");
        kor::testing::write_bill_file(root + "/d1" + app + "MYAPP._bm", bill);
        kor::testing::write_bill_file(root + "/d1" + app + "INTRO._ST", "intro");
        kor::testing::write_bill_file(root + "/d1" + app + "HUGE._ST", std::string(30000, '1'));
        kor::testing::write_bill_file(root + "/d2" + app + "volume", "2\r\n");
        kor::testing::write_bill_file(root + "/d2" + app + "HUGE._ST", std::string(40000, '2'));
        kor::testing::write_bill_file(root + "/d2" + app + "TAIL._IM", "tail");
        kor::testing::write_bill_file(root + "/d2" + app + "last", "");
        kor::testing::map_drive(fake.host, 'A', {root + "/d1", root + "/d2"});
        kor::testing::map_drive(fake.host, 'C', {root + "/c"});
        const std::string c = root + "/c";
        fake.host.getcwd = [c](std::string* cwd) {
            *cwd = c;
            return true;
        };
        fake.console->input = "k";
        RunState state;
        state.console = fake.with(catalogue_a());
        state.current_drive = "C:";
        state.os_mode = machine_mode(fake.host);
        std::string source = "A:MYAPP", target = "C:NEWAPP";
        if (check_source_name(state, source) != 0 || check_target_name(state, target) != 0) return;
        state.source_removable = spec_is_removable(fake.host, state.source_drive);
        run->success = run_transfer(state) == 0;
    };
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        const std::string label = run.label() + ": ";
        for (const char* diskette : {"d1/", "d2/"}) {
            if (kor::testing::subtree(run.tree, diskette) != kor::testing::subtree(clean.tree, diskette)) {
                findings->push_back(label + "the source diskette " + diskette + " changed");
            }
        }
        if (run.tree.count("c/NEWAPP.!") && !kor::testing::delete_failed(run, "NEWAPP.!") && !run.crashed) {
            findings->push_back(label + "the temporary bill was left behind");
        }
    };
    const kor::testing::SweepFigures figures =
        kor::testing::run_sweep(scenario, check, {{FaultKind::write, {32, 28}}});
    std::cout << "appxfer sweep: " << figures.summary() << "\n" << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    // Every planned fault happened: the runs are alike up to their fault,
    // so each call of the fault-free run was failed once.
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

// The same restore from a set of two diskette images: the images are only
// read (byte for byte as they were), and what the folder's restore
// promises holds.
TEST(AppxferFaultSweep, ARestoreFromTwoImagesIsWholeOrReportedAsFailed) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string bill =
        testing::list_bill({{"F", "STORY", "INTRO"}, {"F", "STORY", "HUGE"}, {"F", "IMAGE", "TAIL"}}).bytes;
    const auto geometry = kor::testing::diskette_geometry(360);
    const std::string d1 = kor::testing::image_bytes(geometry, {{"MYAPP.!ap\\volume", "1\r\n"},
                                                                {"MYAPP.!ap\\MYAPP._bm", bill},
                                                                {"MYAPP.!ap\\INTRO._ST", "intro"},
                                                                {"MYAPP.!ap\\HUGE._ST", std::string(30000, '1')}});
    const std::string d2 = kor::testing::image_bytes(geometry, {{"MYAPP.!ap\\volume", "2\r\n"},
                                                                {"MYAPP.!ap\\HUGE._ST", std::string(40000, '2')},
                                                                {"MYAPP.!ap\\TAIL._IM", "tail"},
                                                                {"MYAPP.!ap\\last", ""}});
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        kor::testing::write_bill_file(root + "/d1.img", d1);
        kor::testing::write_bill_file(root + "/d2.img", d2);
        kor::testing::map_image_drive(fake.host, 'A', {root + "/d1.img", root + "/d2.img"});
        kor::testing::map_drive(fake.host, 'C', {root + "/c"});
        const std::string c = root + "/c";
        fake.host.getcwd = [c](std::string* cwd) {
            *cwd = c;
            return true;
        };
        fake.console->input = "k";
        RunState state;
        state.console = fake.with(catalogue_a());
        state.current_drive = "C:";
        state.os_mode = machine_mode(fake.host);
        std::string source = "A:MYAPP", target = "C:NEWAPP";
        if (check_source_name(state, source) != 0 || check_target_name(state, target) != 0) return;
        state.source_removable = spec_is_removable(fake.host, state.source_drive);
        run->success = run_transfer(state) == 0;
    };
    auto check = [&](const SweepRun&, const SweepRun& run, std::vector<std::string>* findings) {
        const std::string label = run.label() + ": ";
        for (const auto& [rel, start] : {std::pair{"d1.img", &d1}, std::pair{"d2.img", &d2}}) {
            auto it = run.tree.find(rel);
            if (it == run.tree.end() || it->second != *start) {
                findings->push_back(label + "the source image " + rel + " changed");
            }
        }
        if (run.tree.count("c/NEWAPP.!") && !kor::testing::delete_failed(run, "NEWAPP.!") && !run.crashed) {
            findings->push_back(label + "the temporary bill was left behind");
        }
    };
    const kor::testing::SweepFigures figures =
        kor::testing::run_sweep(scenario, check, {{FaultKind::write, {32, 28}}});
    std::cout << "appxfer restore from images sweep: " << figures.summary() << "\n" << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

// A save from the hard disk onto a blank 160 KB image (of a set of two: a
// save never needs the second): after any failure
// each image passes fsck.fat -n (after a stop: at most lost clusters or an
// overlong chain), the application on C: is never changed, and success is
// the fault-free result.
TEST(AppxferFaultSweep, ASaveOntoBlankImagesLeavesThemSound) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string bill = testing::list_bill({{"F", "STORY", "CASTLE"}, {"F", "IMAGE", "HALL"}}).bytes;
    const auto blank_bytes = kor::testing::make_fat_image(kor::testing::diskette_geometry(160));
    const std::string blank(blank_bytes.begin(), blank_bytes.end());
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/volume", "1\r\n");
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/MYAPP._bm", bill);
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/CASTLE._ST", std::string(9000, 'c'));
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/HALL._IM", std::string(100000, 'h'));
        // The copies' stamps land in the image's bytes: the same in every run.
        for (const char* name : {"volume", "MYAPP._bm", "CASTLE._ST", "HALL._IM"}) {
            kor::testing::set_host_mtime(root + "/c/MYAPP.!ap/" + name, 700000000);
        }
        kor::testing::write_bill_file(root + "/a1.img", blank);
        kor::testing::write_bill_file(root + "/a2.img", blank);
        kor::testing::map_image_drive(fake.host, 'A', {root + "/a1.img", root + "/a2.img"});
        kor::testing::map_drive(fake.host, 'C', {root + "/c"});
        const std::string c = root + "/c";
        fake.host.getcwd = [c](std::string* cwd) {
            *cwd = c;
            return true;
        };
        fake.console->input = "kkkk";
        RunState state;
        state.console = fake.with(catalogue_a());
        state.current_drive = "C:";
        state.os_mode = machine_mode(fake.host);
        std::string source = "C:MYAPP", target = "A:NEWAPP";
        if (check_source_name(state, source) != 0 || check_target_name(state, target) != 0) return;
        state.source_removable = spec_is_removable(fake.host, state.source_drive);
        run->success = run_transfer(state) == 0;
    };
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        if (kor::testing::subtree(run.tree, "c/") != kor::testing::subtree(clean.tree, "c/")) {
            findings->push_back(run.label() + ": the application on C: changed");
        }
        for (const char* rel : {"a1.img", "a2.img"}) kor::testing::check_image(run, {rel, blank, 0, {}}, findings);
    };
    const kor::testing::SweepFigures figures =
        kor::testing::run_sweep(scenario, check, {{FaultKind::write_at, {32, 28}}});
    std::cout << "appxfer save onto images sweep: " << figures.summary() << "; fsck.fat runs "
              << kor::testing::image_fsck_runs() << "\n"
              << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

}  // namespace
}  // namespace kor::appxfer
