// Rewriting a bill for its new place: the own path in its header and the
// application locator at the head of its path table; every other byte of the
// file stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bill/bill_file.h"
#include "common/catalogue_a_ids.h"

namespace kor::bill {

// Who rewrites decides where the locator comes from.
enum class RewritePolicy {
    // `file` is the disk transfer's temporary copy X:\NAME.!; the locator
    // comes from that name.
    disk_transfer,
    // `file` lies in the bill's own application directory: the target bill
    // itself, or the tape restore's staging copy beside it that will take
    // its place. The locator comes from `own_path`'s directory. The patched
    // file is forced to the medium before it is closed, since a rename then
    // makes it the bill.
    in_place,
};

// The stream buffer cannot be had: shown without a file name.
constexpr int rewrite_no_memory = 12;

// The new locator or own path does not fit: the caller names the
// application directory with this message and cleans up its place.
constexpr int rewrite_overflow = cat_a::msg_target_path_too_long;

// Patches `file` so that it records `own_path` and the locator of its place.
// Nothing is shown: returns 0 on success, or the number of a refusal,
//   2618 when `file` cannot be opened for reading and writing,
//   rewrite_no_memory (12) when the stream buffer cannot be had,
//   2619 for a wrong signature or a corrupt bill: no ListIndex or
//   PathTable entry among the scanned ones, a path table lying over the header
//   or the scanned directory, a used length beyond the 350-byte area, a last
//   offset index beyond the 80-byte header, or a first string that does not
//   lie inside the used length,
//   rewrite_overflow (2828) when the new locator or `own_path` does not fit (a fit
//   is checked before anything is written; `file` is closed, as it was).
// In all these cases nothing has been written. Throws BillFault on a short
// read, seek or write (2851, 2852, 2853; a failed sync or close of the
// patched file is a failed write). `began_writing`, when given, is set once
// the first byte is about to be written: a caller can tell a bill that was
// refused untouched from one that may be half-patched.
int rewrite_bill(DosMachine& machine, std::string_view file, std::string_view own_path,
                 RewritePolicy policy, bool* began_writing = nullptr);

// The stream buffer's size for an amount of available memory: the amount,
// at most 32000; 512 when less than 512 is available.
std::size_t stream_buffer_size(std::uint32_t available);

}  // namespace kor::bill
