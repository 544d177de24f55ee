/*
 * Converts between seconds and packed directory stamps, leaving time zone work to the clock's
 * callbacks. Both directions bring values into range before using them, so neither reports an
 * error.
 */
#include "platform/fat/fat_time.h"

#include <algorithm>

namespace kor::fat {

namespace {

// The year must be 1980 to 2107 to fit its seven bits, which the caller checks first. 13:45:31
// packs as 13, 45 and 15, and reads back as 13:45:30.
FatStamp pack(int year, int month, int day, int hour, int minute, int second) {
    FatStamp s;
    s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    s.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return s;
}

// Month and day count from 1, so the lowest valid date is 33, not 0.
constexpr FatStamp earliest() { return FatStamp{static_cast<std::uint16_t>((1 << 5) | 1), 0}; }

FatStamp latest() { return pack(2107, 12, 31, 23, 59, 58); }

}  // namespace

FatClock clock_of(const Host& host) {
    return FatClock{host.now_seconds, host.local_time, host.local_seconds, host.getenv};
}

FatStamp fat_stamp_from_seconds(const FatClock& clock, std::int64_t sec) {
    LocalTime local;
    // A failed conversion leaves no year to compare, so the sign of `sec` picks the end.
    if (clock.local_time(sec, &local) != 0) return sec < 0 ? earliest() : latest();
    if (local.year < 1980) return earliest();
    if (local.year > 2107) return latest();
    // A leap second (60) is kept inside the stamp's range.
    return pack(local.year, local.month, local.day, local.hour, local.minute, std::min(local.second, 59));
}

std::int64_t seconds_from_fat_stamp(const FatClock& clock, FatStamp stamp) {
    LocalTime local;
    const int month = (stamp.date >> 5) & 0x0F;
    const int day = stamp.date & 0x1F;
    local.year = 1980 + (stamp.date >> 9);
    local.month = std::clamp(month, 1, 12);
    // Five bits cannot exceed 31, so only 0 needs raising.
    local.day = std::max(day, 1);
    local.hour = std::min(stamp.time >> 11, 23);
    local.minute = std::min((stamp.time >> 5) & 0x3F, 59);
    local.second = std::min((stamp.time & 0x1F) * 2, 58);
    std::int64_t sec = -1;  // what the C library's conversion gave for a time it cannot express
    (void)clock.local_seconds(local, &sec);
    return sec;
}

}  // namespace kor::fat
