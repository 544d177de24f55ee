// Message catalogue A, shared by appxfer and xferfix. The stored order
// matters: lookup takes the first matching id, and the first entry is the
// fallback for an unknown id.
#include "common/messages.h"

namespace kor {

namespace {

// Pairs numeric message ids with the texts shown for them, and hands the table out through
// catalogue_a(). The ids do not ascend (3 follows 36, and 2634 stands last), so a search that
// expects sorted rows would miss some. The code at the head of a text is no key either: many rows
// share Q99, and 2610 shows as Q610. A text's %s and %d fix which arguments its callers must pass
// and in what order, so they have to change together. No text ends in a line break.
constexpr MessageEntry entries[] = {
    {0, "Z99  INTERNAL: Message %d not in SRMSG.cnc."},
    {2, "Q2  No such file or directory"},
    {7, "Q99  INTERNAL: Arg list too long"},
    {8, "Q99  INTERNAL: Exec format error"},
    {9, "Q99  INTERNAL: Bad file number"},
    {12, "Q12  Not enough memory"},
    {13, "Q13  Permission denied"},
    {17, "Q99  INTERNAL: File exists"},
    {18, "Q99  INTERNAL: Cross-device link"},
    {22, "Q99  INTERNAL:Invalid argument"},
    {24, "Q24  To many open files"},
    {28, "Q28  The device is full"},
    {33, "Q99  INTERNAL: Domain error"},
    {34, "Q99  INTERNAL: Result too large"},
    {36, "Q99  INTERNAL: Resource deadlock would occur "},
    {3, "Q3  Target drive is a read only drive"},
    {6, "Q6  Disk is full or write-protected"},
    {21, "Q21  Drive is not ready"},
    {32, "Q32  Data cyclic redundancy error occured"},
    {2600, "KOR source application ? "},
    {2601, "KOR target application ? "},
    {2610, "Q610  Application name required."},
    {2611, "Q611  %s files were not found"},
    {2612, "Q612  Application name must be a root directory."},
    {2613, "Q613  Application extension must be %s."},
    {2614, "Q614  Application %s, does not exist."},
    {2615, "Q615  Application %s is file, not a directory."},
    {2616, "Q616  Application name %s is incorrect syntax."},
    {2617, "Q617  Source and target applications must be different."},
    {2618, "Q618  Unable to open bill of materials file %s"},
    {2619, "Q619  Invalid file signature in %s"},
    {2620, "Q620  File %s is in application list but does not exist"},
    {2621, "Q99  INTERNAL: Source and target file are the same name"},
    {2622, "Q622  Unable to open source file"},
    {2623, "Q623  Unable to open target file"},
    {2624, "Q624  Unable to open volume marker file %s."},
    {2625, "Q625  Diskette %s is not the correct volume."},
    {2626, "Q626  Unable to open tape file %s"},
    {2627, "Q627  Unable to open bat or cmd file %s"},
    {2633, "Q633  The target drive may not be TAPE:"},
    {2810, "Insert diskette %d in drive %s"},
    {2811, "Press any key to continue."},
    {2814, "  Copy   %-28s to %s"},
    {2817, "Q817  Copy failed program aborted."},
    {2819, "Q819  Drive %s must be an drive letter followed by a \":\"."},
    {2822, "Q822  Drive %s is write protected."},
    {2823, "Q823  Drive %s is not ready."},
    {2824, "Q824  Drive %s is not valid."},
    {2828, "Target path %s is to long save/restore failed."},
    {2829, "KOR save terminated."},
    {2840, "Q840  Embedded blanks are not allowed."},
    {2851, "Q99  INTERNAL: Unexpected end of file"},
    {2852, "Q99  INTERNAL: Disk seek error"},
    {2853, "Q99  INTERNAL: Unexpected error writing to file"},
    // Added with the advisory locks: a second run onto an application
    // directory that a first one is writing.
    {2634, "Q634  Application %s is in use by another run; try again when it has finished."},
};

}  // namespace

// The array has static storage, so whatever refers to it stays valid for the whole run. No row
// count is stated here, so a new row needs no change in this function. The unnamed namespace keeps
// this table apart from the one of the same name behind catalogue_b().
MessageCatalogue catalogue_a() { return entries; }

}  // namespace kor
