// An open bill of materials and its exact-size transfers.
//
// A bill is outside input: its counts and offsets are trusted only as far as
// the transfers below check them. A transfer that moves fewer bytes than
// asked for is fatal: it throws BillFault with its message (2851 end of
// file, 2852 seek, 2853 write), shown by the caller that knows how the run
// ends; every file is closed as the stack unwinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bill/bill_format.h"
#include "platform/dos/dos_files.h"

namespace kor::bill {

// A transfer that could not be made in full; `message` is its number.
struct BillFault {
    int message;
};

enum class BillAccess { read, read_write };

// The stream of an open bill. Reads come through `buffer` (read ahead from
// the file); writes go straight to the file and keep the buffer true.
struct BillFile {
    DosFile file;
    BomHeader header;
    std::vector<std::uint8_t> buffer;  // stream buffer, never empty once open
    std::uint64_t buffer_start = 0;    // file position of buffer[0]
    std::size_t buffer_fill = 0;       // valid bytes in buffer
    std::uint64_t position = 0;        // the stream's position
};

// Buffer size of the reading open (the standard library's usual stream size).
constexpr std::size_t default_bill_buffer = 4096;

// Opens `path`, reads the 160-byte header and checks its signature.
// Returns 0 (bill open, positioned after the header), 2618 when the file
// cannot be opened, 2619 when the signature is wrong (the file is closed
// again). These two are not printed: the caller shows them with the path.
// A file shorter than its header is a short read: 2851 and the end.
// `buffer` becomes the stream buffer (one of default_bill_buffer bytes when
// empty).
int open_bill(DosMachine& machine, std::string_view path, BillAccess access, std::vector<std::uint8_t> buffer,
              BillFile* bill);

// Exactly out.size() bytes at the current position, or 2851 and the end.
void read_exact(BillFile& bill, std::span<std::uint8_t> out);
// Moves to an absolute position, or 2852 and the end (a negative position
// cannot be sought).
void seek_to(BillFile& bill, std::int64_t position);
// Writes all bytes at the current position, or 2853 and the end.
void write_exact(BillFile& bill, std::span<const std::uint8_t> bytes);

// Directory entry i as the list walk reaches it: the position is a signed
// 16-bit figure, so an entry lying beyond 32767 is a failed seek (2852).
BomDirEntry read_walk_entry(BillFile& bill, std::uint16_t i);
// Directory entry i as the rewrite's scan reaches it: unsigned, up to 65535;
// an entry beyond that is a failed seek (2852) rather than a wrapped one.
BomDirEntry read_scan_entry(BillFile& bill, std::uint16_t i);

// The visual record at the entry's data offset; leaves the stream at its
// first list record.
VisualRecord read_visual(BillFile& bill, const BomDirEntry& entry);
// The list record at the current position (records follow one another).
ListRecord read_list_record(BillFile& bill);

}  // namespace kor::bill
