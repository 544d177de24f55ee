// The installation bill KOR.bom: a text file of comment, message and file
// lines. Each file line names one file of the component with a component
// code; the settings decide whether it is installed in this run.
//
// Columns (after tab expansion, from 0): 0 the line kind, 2 the component
// code, 4 the source directory (at most 37 characters), 17 the file name (at
// most 8), 26 the extension (at most 3). Each field ends at white space.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "storykit/installer.h"

namespace kor::storykit {

// One bill line is read into a 255-character buffer: a longer line arrives
// in parts of at most 254 characters, each handled as a line of its own.
constexpr std::size_t bill_line_buffer = 255;

enum class BillLineKind { comment, message, h_line, blank, file };

// By column 0: "#" comment, "M" message, "H" H line; else blank when the
// line holds nothing but white space; else a file line.
BillLineKind bill_line_kind(std::string_view line);

// The fields of a file line. A field whose column the line does not reach is
// empty; code is '\0' when the line ends before column 2.
struct BillLine {
    char code = '\0';
    std::string directory;
    std::string name;
    std::string extension;
};

BillLine parse_bill_line(std::string_view line);

// The six passing-over tests in order: unknown code; the code's option off;
// a copy.!a... directory (any case) in install_mode; code 9 without
// audio_option; code 9 naming SNDDRV_A.SYS, SNDDRV_B.SYS, SNDLIBA.DLL or
// SNDCODE.DSP without code2_option; code 9 naming SNDLIBB.DLL without
// code1_option. The file-name tests respect letter case.
bool bill_line_selected(const Settings& settings, const BillLine& line);

// Where a selected file is read from: source_drive's letter, ":\", the
// line's directory (MMEDIA for code W, MMEDIA\DLL for code Y, when
// media_wanted and target_removable are on), "\", name, ".", extension.
std::string bill_source_path(const Settings& settings, const BillLine& line);

// Shows the text from column 2, line end included, cut to 79 characters,
// between two line breaks; on a terminal its control bytes show as '?'.
void show_bill_message(const Console& console, std::string_view line);

// Installs a file line when it is selected (preparing the media directories
// first for codes W and Y). True for a line passed over; otherwise the
// result of install_file.
bool select_bill_line(Installer& installer, const BillLine& line);

// Reads the open bill to its end, handling each line by its kind and then
// polling for Escape. True at the end of the bill; false after the message
// of a file that cannot be installed, an Escape (2829) or a read error.
bool read_bill(Installer& installer, DosFile& bill);

}  // namespace kor::storykit
