#include "bill/bill_rewrite.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bill/bill_file.h"
#include "bill/locator.h"
#include "bill/path_table.h"
#include "common/catalogue_a_ids.h"
#include "platform/dos/dos_files.h"

namespace kor::bill {

namespace {

constexpr std::size_t stream_buffer_cap = 32000;
constexpr std::size_t stream_buffer_fallback = 512;


enum class Patch { done, overflow, corrupt };

// The last entry of each type the rewrite needs, as the scan met them.
struct ScannedObjects {
    bool has_list_index = false;
    bool has_path_table = false;
    BomDirEntry list_index;
    BomDirEntry path_table;
};

ScannedObjects scan_directory(BillFile& bill) {
    ScannedObjects found;
    const std::uint16_t count = scan_count(bill.header);
    for (std::uint32_t i = 0; i < count; ++i) {
        const BomDirEntry entry = read_scan_entry(bill, static_cast<std::uint16_t>(i));
        if (entry.type == type_list_index) {
            found.list_index = entry;
            found.has_list_index = true;
        } else if (entry.type == type_path_table) {
            found.path_table = entry;
            found.has_path_table = true;
        }
    }
    return found;
}

// The list index is read in full only to prove the bill holds it; nothing
// in it changes.
void read_list_index(BillFile& bill, const BomDirEntry& entry) {
    auto index = std::make_unique<ListIndex>();
    seek_to(bill, entry.data_offset);
    read_exact(bill, index->header);
    read_exact(bill, index->table);
}

PathTable read_path_table(BillFile& bill, const BomDirEntry& entry) {
    PathTable table;
    seek_to(bill, entry.data_offset);
    read_exact(bill, table.header);
    read_exact(bill, table.area);
    return table;
}

// A path table written back over the header or the scanned directory would
// destroy what the rewrite has just recorded there.
bool overlaps_directory(const BomHeader& header, const BomDirEntry& path_table) {
    const std::uint64_t directory_end = dir_entry_position(0) + std::uint64_t{dir_entry_layout::size} * scan_count(header);
    return path_table.data_offset < directory_end;
}

// Everything is read and checked before the first byte is written, so that
// a bill that is refused stays as it was.
Patch patch_bill(BillFile& bill, std::string_view locator, std::string_view own,
                 bool* began_writing) {
    const ScannedObjects objects = scan_directory(bill);
    if (!objects.has_list_index || !objects.has_path_table || overlaps_directory(bill.header, objects.path_table)) {
        return Patch::corrupt;
    }
    read_list_index(bill, objects.list_index);
    PathTable table = read_path_table(bill, objects.path_table);
    BomHeader header = bill.header;
    if (!set_own_path(header, own)) {
        return Patch::overflow;
    }
    switch (check_locator_fit(table, locator)) {
        case LocatorFit::corrupt: return Patch::corrupt;
        case LocatorFit::overflow: return Patch::overflow;
        case LocatorFit::fits: break;
    }
    put_locator(table, locator);
    *began_writing = true;
    seek_to(bill, 0);
    write_exact(bill, header.bytes);
    seek_to(bill, objects.path_table.data_offset);
    write_exact(bill, table.header);
    write_exact(bill, table.area);
    return Patch::done;
}

std::string locator_for(DosMachine& machine, std::string_view file, std::string_view own_path,
                        RewritePolicy policy) {
    if (policy == RewritePolicy::disk_transfer) {
        return locator_from_temp_name(file);
    }
    return locator_from_bill_path(own_path, current_drive(machine));
}

// The written bill counts only once it is on the medium and closed: a
// failure of either is a failed write.
void finish_written_bill(BillFile& bill, RewritePolicy policy) {
    const bool synced = policy != RewritePolicy::in_place || file_sync(bill.file) == 0;
    const bool closed = file_close(bill.file) == 0;
    if (!synced || !closed) throw BillFault{cat_a::msg_write_error};
}

}  // namespace

std::size_t stream_buffer_size(std::uint32_t available) {
    if (available < stream_buffer_fallback) {
        return stream_buffer_fallback;
    }
    return available > stream_buffer_cap ? stream_buffer_cap : available;
}

int rewrite_bill(DosMachine& machine, std::string_view file, std::string_view own_path, RewritePolicy policy,
                 bool* began_writing) {
    bool began_here = false;
    if (began_writing == nullptr) began_writing = &began_here;
    *began_writing = false;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(stream_buffer_size(machine.host.available_memory()));
    } catch (const std::bad_alloc&) {
        return rewrite_no_memory;
    }
    const std::string locator = locator_for(machine, file, own_path, policy);
    Patch outcome = Patch::done;
    {
        BillFile bill;
        const int rc = open_bill(machine, file, BillAccess::read_write, std::move(buffer), &bill);
        if (rc != 0) return rc == cat_a::msg_cannot_open_bill ? rc : cat_a::msg_bad_bill_signature;
        outcome = patch_bill(bill, locator, own_path, began_writing);
        if (outcome == Patch::done) finish_written_bill(bill, policy);
        // Otherwise closed at the end of this block: the caller's clean-up may delete the file.
    }
    if (outcome == Patch::overflow) return rewrite_overflow;
    return outcome == Patch::corrupt ? cat_a::msg_bad_bill_signature : 0;
}

}  // namespace kor::bill
