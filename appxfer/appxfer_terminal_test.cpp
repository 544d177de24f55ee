// The built appxfer program on a terminal: echoed and edited names, a refusal
// asked again, Escape as the first key of a name, control bytes of listed
// names kept off the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "appxfer/testing/transfer_machine.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::appxfer {
namespace {

TEST(AppxferTerminal, TypedNamesAreEditedAndEscapeCancels) {
    kor::testing::TempDir tmp;
    std::string c = tmp.make_dir("c");
    tmp.make_dir("c/MYAPP.!AP");
    tmp.make_dir("a");
    std::map<std::string, std::string> env{{"KOR_DRIVES", "C=" + c + ";A=" + tmp.path + "/a"}};
    const std::string source_prompt = "KOR source application ? ";
    const std::string target_prompt = "KOR target application ? ";
    kor::testing::RunResult r = kor::testing::run_in_pty(kor::testing::program_path("appxfer"), {}, env, c,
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

// A listed name that would retitle the window and ring the bell, or clear
// the screen by a UTF-8 encoded CSI: on the terminal its control bytes show
// as '?', through a pipe the same run shows them as they are.
TEST(AppxferTerminal, ControlBytesOfAListedNameShowAsQuestionMarks) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\x1b]0;pwned\x07" "CASTLE", "?]0;pwned?CASTLE"},
        {"\xc2\x9b" "2JCASTLE", "?2JCASTLE"},
    };
    for (const auto& [name, shown_name] : cases) {
        SCOPED_TRACE(shown_name);
        auto make_app = [&](const testing::Machine& m) {
            testing::Machine::put(m.c, "MYAPP.!ap/volume", "1\r\n");
            testing::Machine::put(m.c, "MYAPP.!ap/MYAPP._bm", testing::list_bill({{"F", "STORY", name}}).bytes);
            testing::Machine::put(m.c, "MYAPP.!ap/" + name + "._ST", "story");
        };

        testing::Machine on_terminal;
        make_app(on_terminal);
        std::map<std::string, std::string> env{{"KOR_DRIVES", on_terminal.drives()}, {"KOR_MACHINE_MODE", "1"}};
        testing::RunResult shown =
            kor::testing::run_in_pty(kor::testing::program_path("appxfer"), {"C:MYAPP", "A:"}, env, on_terminal.c, {});
        EXPECT_EQ(shown.status, 1) << shown.out;
        const std::string marked = testing::copy_line("C:\\MYAPP.!ap\\" + shown_name + "._ST", "A:\\MYAPP.!ap");
        EXPECT_NE(shown.out.find(marked.substr(0, marked.size() - 1) + "\r\n"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find_first_of("\x1b\x07"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("\xc2\x9b"), std::string::npos) << shown.out;
        // Only the screen is spared the bytes: the copy's name (cut to 8.3, as
        // every copy's is) still has them.
        std::vector<std::string> copied{name.substr(0, 8) + "._ST", "MYAPP._bm"};
        std::sort(copied.begin(), copied.end());
        EXPECT_EQ(testing::entries_of(on_terminal.a[0] + "/MYAPP.!ap"), copied);

        testing::Machine piped;
        make_app(piped);
        testing::RunResult kept = piped.run({"C:MYAPP", "A:"});
        EXPECT_EQ(kept.status, 1) << kept.out;
        EXPECT_NE(kept.out.find(testing::copy_line("C:\\MYAPP.!ap\\" + name + "._ST", "A:\\MYAPP.!ap")),
                  std::string::npos)
            << kept.out;
    }
}

// Standard output in a file, keys on the terminal: the person typing still
// sees each question, what they type and the diskette request, on standard
// error when that is the terminal, else on the controlling terminal. The
// file gets exactly what a piped run writes.
TEST(AppxferTerminal, ARedirectedRunShowsItsPromptsOnTheTerminal) {
    for (const bool errors_to_pipe : {false, true}) {
        SCOPED_TRACE(errors_to_pipe ? "standard error in a pipe: /dev/tty" : "standard error on the terminal");
        testing::Machine m(2);
        testing::Machine::put(m.a[0], "MYAPP.!ap/volume", "1\r\n");
        testing::Machine::put(m.a[0], "MYAPP.!ap/MYAPP._bm",
                              testing::list_bill({{"F", "STORY", "INTRO"}, {"F", "IMAGE", "TAIL"}}).bytes);
        testing::Machine::put(m.a[0], "MYAPP.!ap/INTRO._ST", "intro");
        testing::Machine::put(m.a[1], "MYAPP.!ap/volume", "2\r\n");
        testing::Machine::put(m.a[1], "MYAPP.!ap/TAIL._IM", "tail");
        testing::Machine::put(m.a[1], "MYAPP.!ap/last", "");
        std::map<std::string, std::string> env{{"KOR_DRIVES", m.drives()}, {"KOR_MACHINE_MODE", "1"}};
        const kor::testing::RunResult r = kor::testing::run_in_pty_redirected(
            kor::testing::program_path("appxfer"), {}, env, m.c,
            {{"KOR source application ? ", "A:MYAPP\r"},
             {"KOR target application ? ", "C:NEWAPP\r"},
             {"Press any key to continue.", "x"}},
            errors_to_pipe);
        EXPECT_EQ(r.status, 1) << r.screen;
        EXPECT_NE(r.screen.find("KOR source application ? A:MYAPP"), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find("Insert diskette 2 in drive A:\r\nPress any key to continue.\r\n"), std::string::npos)
            << r.screen;
        EXPECT_EQ(r.screen.find("Copy "), std::string::npos) << "only what is asked, not the listing: " << r.screen;
        EXPECT_NE(r.out.find(testing::request_lines(2)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("KOR source application ? A:MYAPP\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << "the file is the program's own bytes: " << r.out;
        EXPECT_EQ(testing::host_file(m.c + "/NEWAPP.!ap/TAIL._IM"), "tail");
        if (errors_to_pipe) {
            EXPECT_EQ(r.err, "") << "neither the prompt nor a hint goes into a redirected standard error";
        } else {
            // The hint comes after the request it is about.
            EXPECT_NE(r.screen.find("Press any key to continue.\r\nhint: a key puts the next volume in A:, 2 of 2: " +
                                    m.a[1]),
                      std::string::npos)
                << r.screen;
        }
    }
}

}  // namespace
}  // namespace kor::appxfer
