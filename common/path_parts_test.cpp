/*
 * Runs split_path over a table of paths and compares all four parts, covering absent parts, parts
 * over their limit and separators in unusual places.
 */
#include "common/path_parts.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(SplitPath, CutsEachPartToItsLimit) {
    struct Case {
        // Held as a string because one row is built at run time: its directory is 140 letters and
        // a backslash, 141 in all, so the cut to 129 loses the backslash too, yet N and .E still
        // split off correctly.
        std::string path;
        const char* drive;
        std::string dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\MYAPP.!ap\\MYAPP._bm", "C:", "\\MYAPP.!ap\\", "MYAPP", "._bm"},
        {"c:myapp", "c:", "", "myapp", ""},
        {"myapp.", "", "", "myapp", "."},
        {"MYAPPLICATION", "", "", "MYAPPLIC", ""},
        {"MYAPP.!APX", "", "", "MYAPP", ".!AP"},
        {"/MYAPP", "", "/", "MYAPP", ""},
        {"A:", "A:", "", "", ""},
        {"A:\\", "A:", "\\", "", ""},
        {"D:\\X\\MYAPP._bm", "D:", "\\X\\", "MYAPP", "._bm"},
        {"\\DIR.X\\NAME", "", "\\DIR.X\\", "NAME", ""},  // a dot in the directory is no extension
        {"a/b\\c.d.e", "", "a/b\\", "c.d", ".e"},
        {"AB:C", "", "", "AB:C", ""},
        {"C:" + std::string(140, 'd') + "\\N.E", "C:", std::string(129, 'd'), "N", ".E"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PathParts parts = split_path(c.path);
        EXPECT_EQ(parts.drive, c.drive);
        EXPECT_EQ(parts.dir, c.dir);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.ext, c.ext);
    }
}

}  // namespace
}  // namespace kor
