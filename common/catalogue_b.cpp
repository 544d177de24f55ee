// Message catalogue B, storykit's own. The stored order matters: lookup
// takes the first matching id, and the first entry is the fallback for an
// unknown id.
#include "common/messages.h"

namespace kor {

namespace {

// Pairs storykit's message ids with their texts, and hands the table out through catalogue_b(). An
// id without a row gets the first text with its number filled in, so 2804 reads "Message 2804 not
// in SKMSG.cnc."; adding a row for it would change what is shown. Codes at the head of a text can
// repeat, as P12 does for ids 12 and 2812, so only the id tells messages apart. The questions
// ending in "(Y/N)? " keep a trailing blank, which separates the answer from the text.
constexpr MessageEntry entries[] = {
    {0, "P99  INTERNAL: Message %d not in SKMSG.cnc."},
    {2, "P2  No such file or directory"},
    {7, "P99  INTERNAL: Arg list too long"},
    {8, "P99  INTERNAL: Exec format error"},
    {9, "P99  INTERNAL: Bad file number"},
    {12, "P12  Not enough memory"},
    {13, "P13  Permission denied"},
    {17, "P99  INTERNAL: File exists"},
    {18, "P99  INTERNAL: Cross-device link"},
    {22, "P99  INTERNAL:Invalid argument"},
    {24, "P24  To many open files"},
    {28, "P28  The device is full"},
    {33, "P99  INTERNAL: Domain error"},
    {34, "P99  INTERNAL: Result too large"},
    {36, "P99  INTERNAL: Resource deadlock would occur "},
    {2601, "KOR target drive ? (default %s)"},
    {2620, "P20  File %s not found.  Incorrect diskette volume."},
    {2621, "P21  Source drive and target drive may not be same."},
    {2622, "P22  File %s is listed in KOR.bom but it cannot be found."},
    {2623, "P23  Unable to open output file"},
    {2802, "P02  %s file not found: change to drive with storykit diskette."},
    {2803, "P99  INTERNAL: System call failed: %s"},
    {2806, "Storykit completed successfully."},
    {2807, "Please read the \"Getting Started\" section of the User's Guide."},
    {2808, "Changes may be required in the computer's environment."},
    {2809, "Insert source diskette %d in drive %s"},
    {2810, "Insert target diskette %d in drive %s"},
    {2811, "Press any key to continue."},
    {2812, "P12  Target diskette is not large enough for file %s"},
    {2814, "  Copy   %-28s to %s"},
    {2817, "P17  Copy failed storykit aborted."},
    {2819, "P19  Drive %s must be a drive letter followed by a \":\"."},
    {2822, "Drive %s is write protected."},
    {2823, "Drive %s is not ready."},
    {2824, "Drive %s is not valid."},
    {2829, "P29  KOR storykit terminated."},
    {2901, "C:\\CONFIG.BAK already exists. Do you want to replace it (Y/N)? "},
    {2902, "P902  Cannot open %s "},
    {2903, "P903  The C:\\CONFIG.SYS file needs to be changed."},
    {2904, "To make the changes effective your computer must be rebooted."},
    {2905, "Press and hold the Alt and Ctrl keys and then press the Del key."},
    {2906, "Do you want to automatically update it (Y/N)? "},
    // Added with the advisory locks: a second installer at the update of
    // C:\CONFIG.SYS while a first one is updating it.
    {2907, "P907  C:\\CONFIG.SYS is being updated by another run; try again when it has finished."},
};

}  // namespace

// Same id, other meaning: 2601 asks for a target drive here and for a target application in
// catalogue_a(), so a console must be given the catalogue that its program's ids were written for.
MessageCatalogue catalogue_b() { return entries; }

}  // namespace kor
