// The built appxfer program on a terminal: echoed and edited names, a refusal
// asked again, Escape as the first key of a name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::appxfer {
namespace {

TEST(AppxferTerminal, TypedNamesAreEditedAndEscapeCancels) {
    testing::TempDir tmp;
    std::string c = tmp.make_dir("c");
    tmp.make_dir("c/MYAPP.!AP");
    tmp.make_dir("a");
    std::map<std::string, std::string> env{{"KOR_DRIVES", "C=" + c + ";A=" + tmp.path + "/a"}};
    const std::string source_prompt = "KOR source application ? ";
    const std::string target_prompt = "KOR target application ? ";
    testing::RunResult r = testing::run_in_pty(testing::program_path("appxfer"), {}, env, c,
                                               {
                                                   {source_prompt, "MY APP\r"},
                                                   {source_prompt, "c:myappX\x7f\r"},  // DEL erases the X
                                                   {target_prompt, "\x1b"},
                                               });
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string refused =
        source_prompt + "MY APP\r\n\r\nQ840  Embedded blanks are not allowed.\r\n\r\n" + source_prompt + "c:myapp";
    EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
    const std::string cancelled = "\r\n\r\n" + target_prompt + "\r\n\r\nKOR save terminated.\r\n";
    ASSERT_GE(r.out.size(), cancelled.size());
    EXPECT_EQ(r.out.substr(r.out.size() - cancelled.size()), cancelled) << r.out;
    EXPECT_EQ(r.out.find("Q6", r.out.find(refused) + refused.size()), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace kor::appxfer
