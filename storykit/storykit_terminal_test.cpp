// The built storykit program on a pseudo-terminal: keys typed while it works.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::storykit {
namespace {

using kor::testing::host_file_exists;
using kor::testing::PtyStep;
using kor::testing::RunResult;

TEST(StorykitTerminal, EscapeWhileTheBillIsReadIsSeenAfterTheCurrentLine) {
    kor::testing::TempDir tmp;
    std::string c = tmp.make_dir("c"), a = tmp.make_dir("a");
    tmp.write_file("c/copy.!ap/storykit.def", "C A\r\n");
    tmp.write_file("c/system.!kr/KOR.bom",
                   "F P copy.!ap     BIG      DAT\r\nF P system.!kr   ONE      DAT\r\n");
    tmp.write_file("c/system.!kr/ONE.DAT", "one");
    // Large enough that the Escape, typed when its copy line shows, comes
    // while the file is still being copied (the line is shown before it).
    const std::size_t big = 48u << 20;
    {
        std::ofstream out(c + "/copy.!ap/BIG.DAT", std::ios::binary);
        std::string block(1 << 20, 'b');
        for (std::size_t n = 0; n < big; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    RunResult r = kor::testing::run_in_pty(kor::testing::program_path("storykit"), {},
                                           {{"KOR_DRIVES", "A=" + a + ";C=" + c}}, c,
                                           {PtyStep{"(default A:)", "\r"},
                                            PtyStep{"  Copy   C:\\copy.!ap\\BIG.DAT", "\x1b", false}},
                                           30000);
    EXPECT_EQ(r.status, 1) << r.out;
    std::size_t copied = r.out.find("  Copy   C:\\copy.!ap\\BIG.DAT");
    std::size_t cancel = r.out.find("\r\nP29  KOR storykit terminated.\r\n");
    ASSERT_NE(copied, std::string::npos) << r.out;
    ASSERT_NE(cancel, std::string::npos) << r.out;
    EXPECT_LT(copied, cancel);
    EXPECT_EQ(std::filesystem::file_size(a + "/copy.!ap/BIG.DAT"), big);  // the file in hand is completed
    EXPECT_FALSE(host_file_exists(a + "/system.!kr/ONE.DAT"));           // the next line is not reached
    EXPECT_FALSE(host_file_exists(c + "/kor.!"));
    EXPECT_NE(r.out.find("Running time(mins:secs): "), std::string::npos);
}

}  // namespace
}  // namespace kor::storykit
