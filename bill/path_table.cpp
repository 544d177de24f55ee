#include "bill/path_table.h"

#include <cstring>

namespace kor::bill {

namespace {

// The change in the first string's size; entry 0 holds the old size.
long locator_difference(const PathTable& table, std::string_view locator) {
    return static_cast<long>(locator.size()) + 1 - static_cast<long>(offset_entry(table, 0));
}

}  // namespace

std::uint16_t effective_capacity(const PathTable& table) {
    const std::uint16_t stored = capacity(table);
    return stored > path_table_layout::area_size ? static_cast<std::uint16_t>(path_table_layout::area_size)
                                                 : stored;
}

LocatorFit check_locator_fit(const PathTable& table, std::string_view locator) {
    const std::uint16_t used = used_length(table);
    if (used > path_table_layout::area_size || last_offset_index(table) >= path_table_layout::max_offsets) {
        return LocatorFit::corrupt;
    }
    // The old first string must lie inside the used bytes, or the move below
    // would reach outside the area.
    const std::uint16_t first_size = offset_entry(table, 0);
    if (first_size == 0 || first_size > used) {
        return LocatorFit::corrupt;
    }
    const long new_used = static_cast<long>(used) + locator_difference(table, locator);
    return new_used > effective_capacity(table) ? LocatorFit::overflow : LocatorFit::fits;
}

void put_locator(PathTable& table, std::string_view locator) {
    const long difference = locator_difference(table, locator);
    const long used = used_length(table);
    std::uint8_t* area = table.area.data();
    // The strings move with the byte just after them, except where that byte
    // would land (or lie) outside the area: a table exactly full after the
    // change has no room for it.
    const long area_size = static_cast<long>(path_table_layout::area_size);
    const long tail = (used < area_size && used + difference < area_size) ? 1 : 0;
    if (difference > 0) {
        std::memmove(area + difference, area, static_cast<std::size_t>(used + tail));
    } else if (difference < 0) {
        std::memmove(area, area - difference, static_cast<std::size_t>(used + difference + tail));
    }
    set_used_length(table, static_cast<std::uint16_t>(used + difference));
    std::memcpy(area, locator.data(), locator.size());
    area[locator.size()] = 0;
    const std::size_t last = last_offset_index(table);
    for (std::size_t k = 0; k <= last; ++k) {
        set_offset_entry(table, k, static_cast<std::uint16_t>(offset_entry(table, k) + difference));
    }
}

}  // namespace kor::bill
