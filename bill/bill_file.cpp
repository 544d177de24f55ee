/*
 * Keeps a movable stream over an open bill: reads are served from a read-ahead buffer, while
 * writes go straight to the file and are then copied into whatever part of the buffer they
 * overlap. The entry, visual and list readers are built on read_exact, with the decoders of
 * bill_format turning the bytes into values, and all share the one cursor `position`. open_bill
 * has to succeed first, since it sizes the buffer and checks the signature. Later failures leave
 * as a BillFault, so the readers can return plain values.
 */
#include "bill/bill_file.h"
#include "common/catalogue_a_ids.h"


#include <algorithm>
#include <cstring>
#include <limits>

namespace kor::bill {

namespace {

[[noreturn]] void fatal(int message) { throw BillFault{message}; }

// The order of the two tests matters: the subtraction is unsigned and would wrap for a position
// before the buffer. With start 4096 and fill 100, positions 4096 to 4195 are inside; a fill of 0
// contains nothing.
bool in_buffer(const BillFile& bill, std::uint64_t position) {
    return position >= bill.buffer_start && position - bill.buffer_start < bill.buffer_fill;
}

// Fills the buffer from the stream's position; false at end of file or on a
// read error (both are a short read to the caller). Reads served from the
// buffer cost no system call; this is the only place that reads the file.
bool refill(BillFile& bill) {
    if (file_seek(bill.file, bill.position) != 0) {
        fatal(cat_a::msg_seek_error);
    }
    bill.buffer_start = bill.position;
    // Emptied before the read, so that a failed read cannot leave old bytes valid under the new
    // start.
    bill.buffer_fill = 0;
    std::size_t got = 0;
    if (file_read(bill.file, bill.buffer.data(), bill.buffer.size(), &got) != 0) {
        return false;
    }
    bill.buffer_fill = got;
    return got > 0;
}

BomDirEntry read_entry_at(BillFile& bill, std::uint32_t position) {
    seek_to(bill, position);
    std::array<std::uint8_t, dir_entry_layout::size> bytes{};
    read_exact(bill, bytes);
    return decode_dir_entry(bytes);
}

}  // namespace

int open_bill(DosMachine& machine, std::string_view path, BillAccess access, std::vector<std::uint8_t> buffer,
              BillFile* bill) {
    const FileMode mode = access == BillAccess::read ? FileMode::read : FileMode::read_write;
    if (file_open(machine, path, mode, false, &bill->file) != 0) {
        return cat_a::msg_cannot_open_bill;
    }
    bill->buffer = std::move(buffer);
    // A buffer of size zero could never be filled, and the first read would look like the end of
    // the file.
    if (bill->buffer.empty()) {
        bill->buffer.resize(default_bill_buffer);
    }
    bill->buffer_start = 0;
    bill->buffer_fill = 0;
    bill->position = 0;
    read_exact(*bill, bill->header.bytes);
    if (!signature_ok(bill->header)) {
        file_close(bill->file);  // only read from; a close failure changes nothing
        return cat_a::msg_bad_bill_signature;
    }
    return 0;
}

// Copies piecewise across refills: 32 bytes at position 4090 with bytes 0 to 4095 buffered take 6,
// refill at 4096, then take 26. An empty `out` touches nothing.
void read_exact(BillFile& bill, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (!in_buffer(bill, bill.position) && !refill(bill)) {
            fatal(cat_a::msg_unexpected_end);
        }
        const std::size_t at = static_cast<std::size_t>(bill.position - bill.buffer_start);
        // `at` is below buffer_fill here, so at least one byte moves in each round and the loop
        // ends.
        const std::size_t take = std::min(out.size() - done, bill.buffer_fill - at);
        std::memcpy(out.data() + done, bill.buffer.data() + at, take);
        done += take;
        bill.position += take;
    }
}

void seek_to(BillFile& bill, std::int64_t position) {
    // Tested before the cast, which would turn -1 into a huge position. A position past the end is
    // accepted and fails only when read.
    if (position < 0) {
        fatal(cat_a::msg_seek_error);
    }
    // The host seek happens when the bytes are needed (refill, write).
    bill.position = static_cast<std::uint64_t>(position);
}

void write_exact(BillFile& bill, std::span<const std::uint8_t> bytes) {
    // The file's own position is wherever the last refill or write left it, so each write seeks
    // first.
    if (file_seek(bill.file, bill.position) != 0) {
        fatal(cat_a::msg_seek_error);
    }
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (file_write(bill.file, view) != 0) {
        fatal(cat_a::msg_write_error);
    }
    // Keep what the buffer holds of the written range true.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (in_buffer(bill, bill.position + k)) {
            bill.buffer[static_cast<std::size_t>(bill.position + k - bill.buffer_start)] = bytes[k];
        }
    }
    bill.position += bytes.size();
}

// Entry 1018 starts at 32736 and is the last one reachable; entry 1019 would start at 32768.
BomDirEntry read_walk_entry(BillFile& bill, std::uint16_t i) {
    const std::uint32_t position = dir_entry_position(i);
    if (position > static_cast<std::uint32_t>(std::numeric_limits<std::int16_t>::max())) {
        fatal(cat_a::msg_seek_error);
    }
    return read_entry_at(bill, position);
}

// Entry 2042 at 65504 is the last one reachable; entry 2043 would start at 65536.
BomDirEntry read_scan_entry(BillFile& bill, std::uint16_t i) {
    const std::uint32_t position = dir_entry_position(i);
    if (position > std::numeric_limits<std::uint16_t>::max()) {
        fatal(cat_a::msg_seek_error);
    }
    return read_entry_at(bill, position);
}

VisualRecord read_visual(BillFile& bill, const BomDirEntry& entry) {
    seek_to(bill, entry.data_offset);
    std::array<std::uint8_t, visual_layout::size> bytes{};
    read_exact(bill, bytes);
    return decode_visual(bytes);
}

// Knows nothing of the record count: the caller must stop after the visual's last record.
ListRecord read_list_record(BillFile& bill) {
    std::array<std::uint8_t, list_record_layout::size> bytes{};
    read_exact(bill, bytes);
    return decode_list_record(bytes);
}

}  // namespace kor::bill
