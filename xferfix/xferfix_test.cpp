// xferfix run as a program, on a drive C: mapped to a scratch directory.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"
#include "xferfix/restore_completion.h"

namespace kor::xferfix {
namespace {

using testing::RunResult;

const std::string target_bill = "C:\\NEWAPP.!ap\\NEWAPP._bm";

struct Xferfix : ::testing::Test {
    testing::TempDir tmp;
    std::string app_dir = tmp.make_dir("c/NEWAPP.!ap");
    std::string restored = app_dir + "/MYAPP.!";
    std::string target = app_dir + "/NEWAPP._bm";
    testing::BillSpec spec = [] {
        testing::BillSpec s;
        s.visuals = {testing::story_visual(3)};
        return s;
    }();
    testing::BuiltBill built = testing::build_bill(spec);

    RunResult run(const std::vector<std::string>& args, const std::string& drives = "") {
        return testing::run_program(testing::program_path("xferfix"), args,
                                    {{"KOR_DRIVES", drives.empty() ? "C=" + tmp.path + "/c" : drives}}, tmp.path, "");
    }
};

TEST_F(Xferfix, RestoredBillBecomesTheRewrittenTargetBill) {
    // Only the name part of the first argument counts.
    for (const char* source : {"\\MYAPP.!ap\\MYAPP._bm", "D:\\X\\MYAPP._bm", "MYAPP._bm"}) {
        testing::write_bill_file(restored, built.bytes);
        const RunResult r = run({source, target_bill});
        EXPECT_EQ(r.status, 0) << source;
        EXPECT_EQ(r.out + r.err, "") << source;
        EXPECT_EQ(testing::read_host_file(target), testing::expected_rewrite(built, spec, target_bill, "CNEWAPP.!ap"))
            << source;
        EXPECT_FALSE(testing::host_file_exists(restored)) << source;
    }
}

TEST_F(Xferfix, FailuresEndWithStatusOne) {
    testing::BillSpec full = spec;
    full.path_table.capacity = 27;  // the locator CNEWAPP.!ap needs 28
    std::string bad_signature = built.bytes;
    testing::set_byte(bad_signature, 7, 'X');
    struct Case {
        const char* label;
        std::string restored;  // empty: no restored bill
        std::string out;
    } cases[] = {
        {"missing restored bill", "", "Q618  Unable to open bill of materials file C:\\NEWAPP.!ap\\MYAPP.!\n"},
        {"wrong signature", bad_signature, "Q619  Invalid file signature in C:\\NEWAPP.!ap\\NEWAPP._bm\n"},
        {"path table overflow", testing::build_bill(full).bytes,
         "Target path C:\\NEWAPP.!ap is to long save/restore failed.\n"},
        {"bill ends inside its path table", built.bytes.substr(0, built.bytes.size() - 1),
         "Q99  INTERNAL: Unexpected end of file\n"},
    };
    for (const Case& c : cases) {
        if (!c.restored.empty()) testing::write_bill_file(restored, c.restored);
        const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill});
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, c.out) << c.label;
        EXPECT_FALSE(testing::host_file_exists(restored)) << c.label;
        if (c.restored.empty()) {
            EXPECT_FALSE(testing::host_file_exists(target)) << c.label << ": the target bill is not touched";
        } else {
            EXPECT_EQ(testing::read_host_file(target), c.restored) << c.label << ": the target stays as copied";
        }
        std::remove(target.c_str());
    }
}

TEST_F(Xferfix, OtherCopyFailureShowsTheCopyMessage) {
    testing::write_bill_file(restored, built.bytes);
    tmp.make_dir("c/NEWAPP.!ap/NEWAPP._bm");  // the target cannot be opened as a file
    const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Q623  Unable to open target file\n");
    EXPECT_EQ(testing::read_host_file(restored), built.bytes) << "the restored bill is kept";
}

TEST_F(Xferfix, RefusesToRunWithoutBothPathsOrWithBadSettings) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"A._bm"}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "") << args.size();
        EXPECT_EQ(r.err, "usage: xferfix SOURCE-BILL TARGET-BILL\n") << args.size();
    }
    const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill}, "C");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("KOR_DRIVES"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(XferfixPaths, RestoredBillLiesInTheTargetDirectory) {
    struct Case {
        const char* source;
        const char* target;
        const char* restored;
    } cases[] = {
        {"\\MYAPP.!ap\\MYAPP._bm", "C:\\NEWAPP.!ap\\NEWAPP._bm", "C:\\NEWAPP.!ap\\MYAPP.!"},
        {"D:\\X\\MYAPP._bm", "C:\\NEWAPP.!ap\\NEWAPP._bm", "C:\\NEWAPP.!ap\\MYAPP.!"},
        {"\\LONGNAMEXY.!ap\\LONGNAMEXY._bm", "C:\\N.!ap\\N._bm", "C:\\N.!ap\\LONGNAME.!"},
        {"\\_SYS\\_SYS._bm", "E:\\_SYS\\_SYS._bm", "E:\\_SYS\\_SYS.!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restored_bill_path(c.source, c.target), c.restored) << c.source;
    }
}

}  // namespace
}  // namespace kor::xferfix
