// Every host call of a tape-restore completion failing in turn, and the run
// stopped at every call that changes a file: a whole bill always survives,
// the target bill is the old one, the new one or (after a rewrite that failed
// before writing) the restored one as copied, and success means exactly
// the fault-free result.
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/bill_builder.h"
#include "tests/support/fault_sweep.h"
#include "xferfix/restore_completion.h"

namespace kor::xferfix {
namespace {

using testing::FaultKind;
using testing::SweepRun;

std::string first_findings(const std::vector<std::string>& findings) {
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < 20; ++i) text += findings[i] + "\n";
    return text;
}

TEST(XferfixFaultSweep, AWholeBillAlwaysSurvives) {
    testing::BillSpec spec;
    spec.visuals = {testing::story_visual(40)};
    const std::string restored_bytes = testing::build_bill(spec).bytes;
    const std::string old_target = "the target bill of an earlier restore";

    auto scenario = [&](testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        testing::write_bill_file(root + "/c/NEWAPP.!ap/MYAPP.!", restored_bytes);
        testing::write_bill_file(root + "/c/NEWAPP.!ap/NEWAPP._bm", old_target);
        testing::write_bill_file(root + "/c/NEWAPP.!ap/CASTLE._ST", "castle");
        testing::map_drive(fake.machine, 'C', {root + "/c"});
        const Console console = fake.with(catalogue_a());
        run->success = complete_restore(console, "\\MYAPP.!ap\\MYAPP._bm", "C:\\NEWAPP.!ap\\NEWAPP._bm") == 0;
    };
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        const auto app = testing::subtree(run.tree, "c/NEWAPP.!ap/");
        const std::string new_target = testing::subtree(clean.tree, "c/NEWAPP.!ap/").at("NEWAPP._bm");
        auto restored = app.find("MYAPP.!");
        auto target = app.find("NEWAPP._bm");
        const bool restored_whole = restored != app.end() && restored->second == restored_bytes;
        const bool target_new = target != app.end() && target->second == new_target;
        const bool target_old = target != app.end() && target->second == old_target;
        // A rewrite that fails before it writes (here a failed open, status,
        // read or seek of the staging copy) puts the bill in place exactly as
        // restored, as a refused bill is: a whole bill, in a failed run only.
        const bool target_as_copied = !run.success && target != app.end() && target->second == restored_bytes;
        const std::string label = run.label() + ": ";
        if (!restored_whole && !target_new && !target_as_copied) findings->push_back(label + "no whole bill is left");
        if (restored != app.end() && !restored_whole) findings->push_back(label + "the restored bill changed");
        if (!target_new && !target_old && !target_as_copied) findings->push_back(label + "the target bill is neither the old nor the new one");
        if (app.count("NEWAPP.!!") && !testing::delete_failed(run, "NEWAPP.!!") && !run.crashed) {
            findings->push_back(label + "a staging copy was left behind");
        }
    };
    // The one failure ignored on purpose: the restored bill, a whole copy of
    // the bill, stays when it cannot be deleted after the target bill is in
    // place.
    auto accept = [&](const SweepRun& clean, const SweepRun& run) {
        auto app = testing::subtree(run.tree, "c/NEWAPP.!ap/");
        app.erase("MYAPP.!");
        return testing::delete_failed(run, "MYAPP.!") && run.out == clean.out &&
               app == testing::subtree(clean.tree, "c/NEWAPP.!ap/");
    };
    const testing::SweepFigures figures =
        testing::run_sweep(scenario, check, {{FaultKind::write, {32, 28}}}, accept);
    std::cout << "xferfix sweep: " << figures.summary() << "\n" << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    // Every planned fault happened: the runs are alike up to their fault,
    // so each call of the fault-free run was failed once.
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

}  // namespace
}  // namespace kor::xferfix
