// Putting a new application locator at the head of a path table: the string
// area moves by the change in the first string's size, and the used length
// and the offset list follow it.
#pragma once

#include <string_view>

#include "bill/bill_format.h"

namespace kor::bill {

enum class LocatorFit {
    fits,      // the table can take the locator
    overflow,  // used length + difference would pass the capacity
    corrupt,   // the table's own fields contradict its size
};

// Capacity as trusted: the stored one, at most 350.
std::uint16_t effective_capacity(const PathTable& table);

// Whether `locator` (without its NUL) can replace the first string. A table
// is corrupt when its used length passes the 350-byte area, its last offset
// index passes the 80-byte header (more than 28 entries), or its offset-list
// entry 0 (the first string's size with its NUL) is 0 or beyond the used
// length.
LocatorFit check_locator_fit(const PathTable& table, std::string_view locator);

// REQUIRES: check_locator_fit(table, locator) == LocatorFit::fits.
// Moves the area's used bytes by difference = locator size + 1 - entry 0,
// writes the locator and its NUL at position 0, adds the difference to the
// used length and to entries 0 to the last offset index (16-bit sums).
// Bytes of the area past the new used length keep their values.
void put_locator(PathTable& table, std::string_view locator);

}  // namespace kor::bill
