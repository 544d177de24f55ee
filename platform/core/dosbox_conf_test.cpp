/*
 * Feeds configuration texts to parse_dosbox_conf and compares the drive map, or the error, that
 * comes back. Texts that must be accepted go through parsed(), which hands back the map for a look
 * at its drives. Texts that must be refused call the parser directly, since there the error and
 * the state of the caller's map are what counts. Both tables resolve paths against the same
 * places, so an expected path can be worked out from the row alone.
 */
#include "platform/core/dosbox_conf.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

// The two folders differ so that a result shows which one was used: "games" becomes
// /home/ann/.dosbox/games, while "~/dos" becomes /home/ann/dos.
const DosboxConfPlaces places{"/home/ann/.dosbox", "/home/ann"};

// A refusal is recorded as a failure with its line number and reason, but does not stop the test:
// gtest's ASSERT macros need a function returning void. The caller then goes on with whatever the
// map holds.
DriveMap parsed(const std::string& text) {
    DriveMap map;
    DosboxConfError error;
    EXPECT_TRUE(parse_dosbox_conf(text, places, &map, &error)) << error.line_number << ": " << error.reason;
    return map;
}

using Volumes = std::vector<std::string>;

// Configurations as users write them: the map is exactly what the emulator mounts.
TEST(DosboxConf, AutoexecMountsBecomeTheDrives) {
    struct Case {
        const char* name;
        std::string text;
        char letter;
        Volumes volumes;  // empty: the letter is not mapped
        bool removable;
    };
    // Each row looks at one letter only. A row about an ignored line therefore asks for the letter
    // that line would have mapped: "autoexec then another section" asks for D, not for the C that
    // is mapped.
    const Case cases[] = {
        {"home folder", "[autoexec]\nmount c ~/dos\n", 'C', {"/home/ann/dos"}, false},
        {"home itself", "[autoexec]\nmount D ~\n", 'D', {"/home/ann"}, false},
        {"quoted path with blanks", "[autoexec]\nmount c \"/srv/my games/dos\"\n", 'C', {"/srv/my games/dos"}, false},
        {"quoted part of a word", "[autoexec]\nmount c ~/\"old dos\"\n", 'C', {"/home/ann/old dos"}, false},
        {"relative to the file's folder", "[autoexec]\nmount c games\n", 'C', {"/home/ann/.dosbox/games"}, false},
        {"letter with colon", "[autoexec]\nmount C: /dos\n", 'C', {"/dos"}, false},
        {"floppy folder", "[autoexec]\nmount e /srv/a -t floppy\n", 'E', {"/srv/a"}, true},
        {"options before the letter", "[autoexec]\nMOUNT -t cdrom -label CD x /cd\n", 'X', {"/cd"}, false},
        {"freesize", "[autoexec]\nmount c /dos -freesize 1024\n", 'C', {"/dos"}, false},
        {"image set", "[autoexec]\nimgmount a d1.img d2.img \"/srv/d 3.img\" -t floppy\n", 'A',
         {"/home/ann/.dosbox/d1.img", "/home/ann/.dosbox/d2.img", "/srv/d 3.img"}, true},
        {"hard disk image", "[autoexec]\nimgmount d /srv/hd.img -size 512,63,16,142 -t hdd -fs fat\n", 'D',
         {"/srv/hd.img"}, false},
        {"upper-case section, CRLF lines", "[AutoExec]\r\nmount c /dos\r\nc:\r\n", 'C', {"/dos"}, false},
        {"comments and blank lines", "[autoexec]\n# mount c /no\n\n   \n  mount c /yes\n", 'C', {"/yes"}, false},
        {"echo-off prefix", "[autoexec]\n@mount c /dos\n", 'C', {"/dos"}, false},
        {"other sections ignored", "[sdl]\nmount c /no\n[cpu]\ncycles=max\n", 'C', {}, false},
        {"autoexec then another section", "[autoexec]\nmount c /yes\n[dos]\nmount d /no\n", 'D', {}, false},
        {"mount -u removes", "[autoexec]\nmount c /dos\nmount -u c\n", 'C', {}, false},
        {"mount again after -u", "[autoexec]\nmount c /one\nmount -u C\nmount c /two\n", 'C', {"/two"}, false},
        {"second mount of a letter refused", "[autoexec]\nmount c /one\nmount c /two\n", 'C', {"/one"}, false},
        {"boot drive number gives no letter", "[autoexec]\nimgmount 0 /boot.img -t floppy\n", 'A', {}, false},
        {"other commands", "[autoexec]\nkeyb gr\nset PATH=Z:\\;C:\\\nc:\ncd \\app\n", 'C', {}, false},
        {"no final line end", "[autoexec]\nmount c /dos", 'C', {"/dos"}, false},
    };
    for (const Case& c : cases) {
        const DriveMap map = parsed(c.text);
        // drive_of gives nullptr for anything but a letter, so a row's letter must be A-Z. The
        // reference points into map and must not outlive it.
        const Drive& drive = *drive_of(map, c.letter);
        // An empty volume list in the row doubles as "not mapped", so the mapped flag needs no
        // column of its own.
        EXPECT_EQ(drive.mapped, !c.volumes.empty()) << c.name;
        EXPECT_EQ(drive.volumes, c.volumes) << c.name;
        EXPECT_EQ(drive.removable, c.removable) << c.name;
        EXPECT_FALSE(map.from_working_dir) << c.name;
    }
}

TEST(DosboxConf, SeveralDrivesAndTheRestUnmapped) {
    const DriveMap map = parsed(
        "# my setup\n[sdl]\nfullscreen=false\n\n[autoexec]\n# Lines in this section will be run at startup.\n"
        "mount c ~/dos\nimgmount a ~/sets/d1.img ~/sets/d2.img -t floppy\nc:\n");
    EXPECT_EQ(current_volume(map, 'C'), "/home/ann/dos");
    EXPECT_EQ(drive_of(map, 'A')->volumes, (Volumes{"/home/ann/sets/d1.img", "/home/ann/sets/d2.img"}));
    // Counting over all the letters catches a drive mapped by mistake, which the checks of A and C
    // by name would miss.
    int mapped = 0;
    for (const Drive& d : map.drives) mapped += d.mapped ? 1 : 0;
    EXPECT_EQ(mapped, 2);
    // The temporary map lives until the end of this statement, so the pointer into it may be used
    // here but not kept.
    EXPECT_FALSE(drive_of(parsed(""), 'C')->mapped);  // no autoexec: no drive at all
}

// A line that cannot be read is named by number and text; the map is untouched.
TEST(DosboxConf, UnreadableLinesAreRefused) {
    struct Case {
        std::string text;
        std::size_t line_number;
        const char* line;
    };
    const Case cases[] = {
        {"[autoexec]\nmount c /dos -z\n", 2, "mount c /dos -z"},
        {"[autoexec]\nimgmount a d.img -label X\n", 2, "imgmount a d.img -label X"},
        {"[autoexec]\nmount c\n", 2, "mount c"},
        {"[autoexec]\nimgmount a -t floppy\n", 2, "imgmount a -t floppy"},
        {"[autoexec]\nmount\n", 2, "mount"},
        {"[autoexec]\nmount cc /dos\n", 2, "mount cc /dos"},
        {"[autoexec]\nmount 1 /dos\n", 2, "mount 1 /dos"},
        {"[autoexec]\nmount c /dos -t\n", 2, "mount c /dos -t"},
        {"[autoexec]\nmount c /dos -t overlay\n", 2, "mount c /dos -t overlay"},
        {"[autoexec]\nimgmount d cd.iso -t iso\n", 2, "imgmount d cd.iso -t iso"},
        {"[autoexec]\nimgmount d hd.img -fs none\n", 2, "imgmount d hd.img -fs none"},
        {"[autoexec]\nmount c /a /b\n", 2, "mount c /a /b"},
        {"[autoexec]\nmount c \"\"\n", 2, "mount c \"\""},
        {"[autoexec]\r\n\r\nmount c \"/my dos\r\n", 3, "mount c \"/my dos"},
    };
    for (const Case& c : cases) {
        DriveMap map;
        // No row names Q, so the mark can only vanish if a refusal replaces or clears the caller's
        // map.
        drive_of(map, 'Q')->mapped = true;
        DosboxConfError error;
        EXPECT_FALSE(parse_dosbox_conf(c.text, places, &map, &error)) << c.line;
        EXPECT_EQ(error.line_number, c.line_number) << c.line;
        EXPECT_EQ(error.line, c.line);
        EXPECT_FALSE(error.reason.empty()) << c.line;
        EXPECT_TRUE(drive_of(map, 'Q')->mapped) << c.line;
    }
    // Without a home directory a "~" path cannot be resolved.
    DriveMap map;
    DosboxConfError error;
    // The first table accepts this same text with a home folder, so the missing home is what must
    // cause the refusal.
    EXPECT_FALSE(parse_dosbox_conf("[autoexec]\nmount c ~/dos\n", {"/etc", std::nullopt}, &map, &error));
    EXPECT_EQ(error.line_number, 2u);
}

}  // namespace
}  // namespace kor
