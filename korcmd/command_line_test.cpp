/*
 * Runs parse_copy_command over a table of accepted and rejected lines, comparing the return value
 * for each and the three strings for the accepted ones.
 */
#include "korcmd/command_line.h"

#include <gtest/gtest.h>

namespace kor::korcmd {
namespace {

// The rejected redirections fail in different ways: "copy a b >" leaves no file word, ">x y"
// leaves two, and ">>x" leaves the single word ">x", which still holds a '>'.
TEST(CopyCommandLine, Parses) {
    const struct {
        const char* line;
        bool ok;
        CopyCommand expected;
    } cases[] = {
        {"copy A:\\X.DAT C:\\APP\\X.DAT", true, {"A:\\X.DAT", "C:\\APP\\X.DAT", ""}},
        {"COPY a b", true, {"a", "b", ""}},
        {"  CoPy\ta   b  ", true, {"a", "b", ""}},
        {"copy A:\\X C:\\Y >c:\\e.!", true, {"A:\\X", "C:\\Y", "c:\\e.!"}},
        {"copy A:\\X C:\\Y > c:\\e.!", true, {"A:\\X", "C:\\Y", "c:\\e.!"}},
        {"copy A:\\X C:\\Y>c:\\e.!", true, {"A:\\X", "C:\\Y", "c:\\e.!"}},
        {"copy a&b;c|d `e`$(f)", true, {"a&b;c|d", "`e`$(f)", ""}},
        {"", false, {}},
        {"copy", false, {}},
        {"copy a", false, {}},
        {"copy a b c", false, {}},
        {"xcopy a b", false, {}},
        {"dir", false, {}},
        {"copy a b >", false, {}},
        {"copy a b >x y", false, {}},
        {"copy a b >x >y", false, {}},
        {"copy a b >>x", false, {}},
        {">x copy a b", false, {}},
    };
    for (const auto& k : cases) {
        CopyCommand got;
        EXPECT_EQ(parse_copy_command(k.line, &got), k.ok) << '"' << k.line << '"';
        // Rejected rows carry an empty `expected` that stands for no promise about `got`.
        if (!k.ok) continue;
        EXPECT_EQ(got.source, k.expected.source) << k.line;
        EXPECT_EQ(got.target, k.expected.target) << k.line;
        EXPECT_EQ(got.output, k.expected.output) << k.line;
    }
}

}  // namespace
}  // namespace kor::korcmd
