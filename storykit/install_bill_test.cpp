/*
 * Checks the handling of installation bills from single lines up to whole runs. The first tests
 * feed tables of lines to the pure functions for kind, fields, selection and source path, with
 * Settings built on the spot. The message tests compare the exact output captured by
 * InstallerFixture. The last group uses BillReading, which writes a bill and three small source
 * files to a fake drive, runs read_bill and then looks at three things: the return value, the
 * files that reached the target and the text shown.
 */
#include "storykit/install_bill.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "storykit/testing/installer_fixture.h"
#include "storykit/text_helpers.h"

namespace kor::storykit {
namespace {

using testing::InstallerFixture;

// Column 0 alone separates the first three kinds, and letter case counts: "m text" and " M text"
// are both file lines. The H case holds a complete set of file fields to show that these do not
// make it a file line.
TEST(BillLine, KindByColumnZero) {
    struct Case {
        std::string line;
        BillLineKind kind;
    };
    const Case cases[] = {
        {"# P system.!kr   X        DLL\n", BillLineKind::comment},
        {"M Insert the audio diskette\n", BillLineKind::message},
        {"H P system.!kr   X        DLL\n", BillLineKind::h_line},
        {" \t\r\v\f\n", BillLineKind::blank},
        {"\n", BillLineKind::blank},
        {"m text\n", BillLineKind::file},
        {" M text\n", BillLineKind::file},
        {"F P system.!kr   X        DLL\n", BillLineKind::file},
    };
    for (const Case& c : cases) EXPECT_EQ(bill_line_kind(c.line), c.kind) << c.line;
}

// Covers lines that end before a field, fields that run into each other and tabs that shift the
// columns. The code is '\0' for "F" alone, because column 2 is never reached.
TEST(BillLine, FieldsAtFixedColumnsEndAtWhiteSpace) {
    struct Case {
        std::string raw;  // before tab expansion
        char code;
        std::string directory, name, extension;
    };
    // In the tab case the tab at column 3 expands to column 8, so the directory text covers
    // columns 8 to 17. Column 4 is then blank, column 17 holds the final "r" and column 26 falls
    // on the "SE" of KORBASE. In the long-directory case the name and extension are slices of the
    // directory text itself, taken from its offsets 13 and 22.
    const Case cases[] = {
        {"F P system.!kr   KORBASE  DLL\n", 'P', "system.!kr", "KORBASE", "DLL"},
        {"F 9 system.!kr   SNDLIBA  DLL", '9', "system.!kr", "SNDLIBA", "DLL"},
        // A tab after the code moves everything right: the directory column is blank.
        {"F P\tsystem.!kr   KORBASE  DLL\n", 'P', "", "r", "SE"},
        {"F W MMEDIA\t STORY\t  CFG\n", 'W', "MMEDIA", "STORY", "CFG"},
        {"F P system.!kr   LONGNAMEXEXTENDED\n", 'P', "system.!kr", "LONGNAME", "EXT"},
        {"F P a/very/long/directory/name/past/column/37/x\n", 'P', "a/very/long/directory/name/past/colum", "irectory", "nam"},
        {"F P system.!kr   README\n", 'P', "system.!kr", "README", ""},
        {"F P system.!kr\n", 'P', "system.!kr", "", ""},
        {"F P", 'P', "", "", ""},
        {"F", '\0', "", "", ""},
    };
    for (const Case& c : cases) {
        // Same order as in read_bill: the columns are valid only once the tabs are gone.
        BillLine line = parse_bill_line(expand_tabs(c.raw));
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(line.code, c.code);
        EXPECT_EQ(line.directory, c.directory);
        EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(line.extension, c.extension);
    }
}

// Settings for the selection table, by the letters of the options that are on.
Settings settings_with(const std::string& on) {
    // Each letter is looked up on its own, so their order does not matter and "a12" equals "12a".
    // Fields without a letter keep the defaults of Settings.
    Settings s;
    s.code1_option = on.find('1') != std::string::npos;
    s.code2_option = on.find('2') != std::string::npos;
    s.code3_option = on.find('3') != std::string::npos;
    s.code4_option = on.find('4') != std::string::npos;
    s.code5_option = on.find('5') != std::string::npos;
    s.code6_option = on.find('6') != std::string::npos;
    s.code7_option = on.find('7') != std::string::npos;
    s.code8_option = on.find('8') != std::string::npos;
    s.audio_option = on.find('a') != std::string::npos;
    s.media_wanted = on.find('m') != std::string::npos;
    s.install_mode = on.find('i') != std::string::npos;
    return s;
}

// The rows follow the order of the tests in bill_line_selected. Many come in pairs that differ in
// one option or one character, so that a failure points at a single rule.
TEST(BillSelection, SixTestsInOrder) {
    struct Case {
        std::string on;  // options on: 1-8, a audio, m media_wanted, i install_mode
        std::string line;
        bool selected;
    };
    // The first row turns on each option but install_mode, and code X is still refused. "1234678a"
    // leaves out just 5, which shows that code 5 depends on its own option. The row "copy.!" stays
    // selected in install_mode because the directory test needs the "a" after the "!".
    const Case cases[] = {
        {"12345678am", "F X system.!kr   FILE     DAT", false},
        {"", "F P system.!kr   FILE     DAT", true},
        {"", "F 1 system.!kr   FILE     DAT", false},
        {"1", "F 1 system.!kr   FILE     DAT", true},
        {"2", "F 2 system.!kr   FILE     DAT", true},
        {"5", "F 5 system.!kr   FILE     DAT", true},
        {"1234678a", "F 5 system.!kr   FILE     DAT", false},
        {"8", "F 8 system.!kr   FILE     DAT", true},
        {"", "F W MMEDIA       CLIP     VID", false},
        {"m", "F W MMEDIA       CLIP     VID", true},
        {"m", "F Y MMEDIA       MEDLIB   DLL", true},
        {"i", "F P COPY.!AP     STORY    CFG", false},
        {"i", "F P copy.!aX     STORY    CFG", false},
        {"i", "F P copy.!      STORY    CFG", true},
        {"", "F P COPY.!AP     STORY    CFG", true},
        {"12", "F 9 system.!kr   SNDCARD  SYS", false},
        {"a", "F 9 system.!kr   SNDCARD  SYS", true},
        {"a", "F 9 system.!kr   SNDDRV_A SYS", false},
        {"a", "F 9 system.!kr   SNDDRV_B SYS", false},
        {"a1", "F 9 system.!kr   SNDLIBA  DLL", false},
        {"a1", "F 9 system.!kr   SNDCODE  DSP", false},
        {"a2", "F 9 system.!kr   SNDDRV_A SYS", true},
        {"a12", "F 9 system.!kr   SNDDRV_A SYS", true},
        {"a", "F 9 system.!kr   SNDDRV_A DLL", true},
        {"a", "F 9 system.!kr   snddrv_a sys", true},  // the names respect case
        {"a", "F 9 system.!kr   SNDLIBAX DLL", false},  // compared over SNDLIBA's length
        {"a2", "F 9 system.!kr   SNDLIBB  DLL", false},
        {"a1", "F 9 system.!kr   SNDLIBB  DLL", true},
        {"a1", "F 9 system.!kr   SNDDRV_A SYS", false},
    };
    for (const Case& c : cases) {
        // The lines in this table hold no tabs, so they can be parsed without expand_tabs.
        EXPECT_EQ(bill_line_selected(settings_with(c.on), parse_bill_line(c.line)), c.selected)
            << "options \"" << c.on << "\", line \"" << c.line << "\"";
    }
}

TEST(BillSelection, SourcePath) {
    struct Case {
        bool media_wanted;
        int target_removable;
        std::string line;
        std::string path;
    };
    // The MMEDIA directories replace the line's own only when both settings are on: with
    // target_removable 0 or media_wanted false, a code W line keeps its directory. The -1 row
    // shows that any nonzero value counts as on. A missing extension still leaves the dot, as in
    // "README.".
    const Case cases[] = {
        {false, 0, "F P system.!kr   SNDLIBA  DLL", "A:\\system.!kr\\SNDLIBA.DLL"},
        {true, 1, "F P system.!kr   SNDLIBA  DLL", "A:\\system.!kr\\SNDLIBA.DLL"},
        {true, 1, "F W system.!kr   CLIP     VID", "A:\\MMEDIA\\CLIP.VID"},
        {true, -1, "F Y media        MEDLIB   DLL", "A:\\MMEDIA\\DLL\\MEDLIB.DLL"},
        {true, 0, "F W system.!kr   CLIP     VID", "A:\\system.!kr\\CLIP.VID"},
        {false, 1, "F W media        CLIP     VID", "A:\\media\\CLIP.VID"},
        {false, 0, "F P system.!kr   README", "A:\\system.!kr\\README."},
    };
    for (const Case& c : cases) {
        Settings s;
        // Given with its colon on purpose: bill_source_path takes the first character and adds
        // ":\" itself.
        s.source_drive = "A:";
        s.media_wanted = c.media_wanted;
        s.target_removable = c.target_removable;
        EXPECT_EQ(bill_source_path(s, parse_bill_line(c.line)), c.path) << c.line;
    }
}

TEST(BillMessage, TextFromColumnTwoCutTo79BetweenLineBreaks) {
    struct Case {
        std::string line;
        std::string shown;
    };
    // Longer than the 79 shown, so the cut removes the line end as well and one line break follows
    // the text instead of two. The row with 78 characters is the limit case: text and line end
    // make exactly 79, and both stay.
    const std::string long_text(100, 'x');
    const Case cases[] = {
        {"M Insert the audio diskette\n", "\nInsert the audio diskette\n\n"},
        {"M 100%s %d done  \n", "\n100%s %d done  \n\n"},
        {"M\n", "\n\n"},
        {"M", "\n\n"},
        {"M " + long_text + "\n", "\n" + long_text.substr(0, 79) + "\n"},
        {"M " + std::string(78, 'y') + "\n", "\n" + std::string(78, 'y') + "\n\n"},
    };
    for (const Case& c : cases) {
        InstallerFixture f;
        show_bill_message(f.installer.console, c.line);
        EXPECT_EQ(f.out(), c.shown) << c.line;
    }
}

// A message line that would clear the screen and fake the program's own
// message: on a terminal only its control bytes change, its line end stays.
TEST(BillMessage, ControlBytesShowAsQuestionMarksOnATerminal) {
    // Mixes escape sequences, a carriage return, a bell, a tab and a delete byte. Each becomes one
    // '?', while the byte \xe9 and the closing line end pass unchanged.
    const std::string line = "M \x1b[2J\x1b[H\rP29  KOR storykit terminated.\x07\t\x7f\xe9\n";
    InstallerFixture f;
    f.fake.host.out_is_terminal = true;
    show_bill_message(f.installer.console, line);
    EXPECT_EQ(f.out(), "\n?[2J?[H?P29  KOR storykit terminated.???\xe9\n\n");
    // Without out_is_terminal the same bytes must come out untouched.
    InstallerFixture piped;
    show_bill_message(piped.installer.console, line);
    EXPECT_EQ(piped.out(), "\n" + line.substr(2) + "\n");
}

// read_bill over a bill in a file, installing from C: into A:\system.!kr.
struct BillReading : InstallerFixture {
    BillReading() {
        map('A');
        map('C');
        Settings& s = settings();
        s.source_drive = "C:";
        s.target_drive = "A:";
        s.target_removable = 1;
        installer.install.target_system_dir = "A:\\system.!kr";
        installer.install.target_copy_dir = "A:\\copy.!ap";
        // The target directory exists before the run starts.
        root.make_dir("A1/system.!kr");
        // Each file's content is its own name.
        for (const char* name : {"ONE.DLL", "TWO.DLL", "THREE.DLL"}) write('C', std::string("system.!kr/") + name, name);
    }
    bool read(const std::string& bill) {
        // Each call replaces the bill, then opens it afresh through the fake machine.
        write('C', "kor.!", bill);
        DosFile file;
        EXPECT_EQ(file_open(fake.machine, "C:\\kor.!", FileMode::read, true, &file), 0);
        return read_bill(installer, file);
    }
    // Lists what exists on the target in the fixed order ONE, TWO, THREE, whatever order the files
    // were copied in.
    std::string installed() const {
        std::string names;
        for (const char* name : {"ONE.DLL", "TWO.DLL", "THREE.DLL"}) {
            if (exists('A', std::string("system.!kr/") + name)) names += std::string(names.empty() ? "" : " ") + name;
        }
        return names;
    }
};

std::string copy_line(const std::string& name) {
    std::string source = "C:\\system.!kr\\" + name;
    // Pads the source to 28 columns: "C:\system.!kr\TWO.DLL" has 21 characters and gets 7 spaces.
    // A source longer than 28 would make the unsigned subtraction wrap, so names here may have at
    // most 14 characters.
    return "  Copy   " + source + std::string(28 - source.size(), ' ') + " to A:\\system.!kr\n";
}

// Each line that must install nothing names ONE.DLL, so its presence on the target would show that
// one of them got through. The two selected lines name the other files, and the last has no line
// end.
TEST(BillReadingRun, LineKindsAndTheLastLineWithoutLineEnd) {
    BillReading r;
    EXPECT_TRUE(r.read("# comment: F P system.!kr   ONE      DLL\r\n"
                       "H P system.!kr   ONE      DLL\r\n"
                       "\r\n"
                       "   \t\r\n"
                       "M Base files\r\n"
                       "F X system.!kr   ONE      DLL\r\n"
                       "F 1 system.!kr   ONE      DLL\r\n"
                       "F P system.!kr   TWO      DLL\r\n"
                       "F P system.!kr   THREE    DLL"));
    EXPECT_EQ(r.installed(), "TWO.DLL THREE.DLL");
    EXPECT_EQ(r.out(), "\nBase files\n\n" + copy_line("TWO.DLL") + copy_line("THREE.DLL"));
}

TEST(BillReadingRun, LongLineArrivesInPartsOfAtMost254) {
    BillReading r;
    // The first 254 characters are a message; the rest is a line of its own.
    std::string message = "M " + std::string(252, 'm');
    // The second part must begin exactly at its "F"; a split one character earlier or later would
    // shift the kind and all the columns.
    EXPECT_TRUE(r.read(message + "F P system.!kr   TWO      DLL\r\n"));
    EXPECT_EQ(r.installed(), "TWO.DLL");
    // The first part holds no line end, so a single line break follows the cut text.
    EXPECT_EQ(r.out(), "\n" + message.substr(2, 79) + "\n" + copy_line("TWO.DLL"));
}

TEST(BillReadingRun, EscapeIsSeenAfterTheCurrentLine) {
    BillReading r;
    // One poll takes the 'a' and the Escape after the first file, before TWO.DLL is reached. The
    // 'b' behind the Escape has to stay queued.
    r.fake.console->typed_ahead = {'a', 27, 'b'};
    EXPECT_FALSE(r.read("F P system.!kr   ONE      DLL\r\nF P system.!kr   TWO      DLL\r\n"));
    EXPECT_EQ(r.installed(), "ONE.DLL");
    EXPECT_EQ(r.out(), copy_line("ONE.DLL") + "\nP29  KOR storykit terminated.\n");
    EXPECT_EQ(r.fake.console->typed_ahead, std::deque<int>{'b'});
}

TEST(BillReadingRun, OtherKeysAreDroppedAndReadingGoesOn) {
    BillReading r;
    // Neither letters nor a zero key code may stop the run, and polling has to empty the queue.
    r.fake.console->typed_ahead = {'a', 0, 'b'};
    EXPECT_TRUE(r.read("F P system.!kr   ONE      DLL\r\nF P system.!kr   TWO      DLL\r\n"));
    EXPECT_EQ(r.installed(), "ONE.DLL TWO.DLL");
    EXPECT_TRUE(r.fake.console->typed_ahead.empty());
}

TEST(BillReadingRun, FailedFileStopsAtOnceWithoutPolling) {
    BillReading r;
    r.settings().source_removable = 0;
    // This Escape must still be queued at the end, which proves that a failed file returns before
    // poll_escape is called.
    r.fake.console->typed_ahead = {27};
    EXPECT_FALSE(r.read("F P system.!kr   MISSING  DLL\r\nF P system.!kr   TWO      DLL\r\n"));
    EXPECT_EQ(r.installed(), "");
    EXPECT_EQ(r.out(), "P22  File C:\\system.!kr\\MISSING.DLL is listed in KOR.bom but it cannot be found.\n");
    EXPECT_EQ(r.fake.console->typed_ahead.size(), 1u);
}

TEST(BillReadingRun, ReadErrorIsAFailure) {
    BillReading r;
    // Reports no bytes together with error 32. Were the error ignored, the empty read would pass
    // for the end of the bill and read_bill would return true.
    r.fake.host.read = [](int, void*, std::size_t, std::size_t* got) {
        *got = 0;
        return 32;
    };
    EXPECT_FALSE(r.read("F P system.!kr   ONE      DLL\r\n"));
    EXPECT_EQ(r.installed(), "");
    // The error number goes to msg_line as a message number; 32 has no text there, hence the P99
    // line.
    EXPECT_EQ(r.out(), "\nP99  INTERNAL: Message 32 not in SKMSG.cnc.\n");
}

}  // namespace
}  // namespace kor::storykit
