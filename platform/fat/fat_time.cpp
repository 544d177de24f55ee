#include "platform/fat/fat_time.h"

#include <algorithm>
#include <ctime>

namespace kor::fat {

namespace {

FatStamp pack(int year, int month, int day, int hour, int minute, int second) {
    FatStamp s;
    s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    s.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return s;
}

constexpr FatStamp earliest() { return FatStamp{static_cast<std::uint16_t>((1 << 5) | 1), 0}; }

FatStamp latest() { return pack(2107, 12, 31, 23, 59, 58); }

}  // namespace

FatStamp fat_stamp_from_seconds(std::int64_t sec) {
    const auto t = static_cast<std::time_t>(sec);
    struct tm local{};
    if (localtime_r(&t, &local) == nullptr) return sec < 0 ? earliest() : latest();
    const int year = local.tm_year + 1900;
    if (year < 1980) return earliest();
    if (year > 2107) return latest();
    // A leap second (60) is kept inside the stamp's range.
    return pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
}

std::int64_t seconds_from_fat_stamp(FatStamp stamp) {
    struct tm local{};
    const int month = (stamp.date >> 5) & 0x0F;
    const int day = stamp.date & 0x1F;
    local.tm_year = 80 + (stamp.date >> 9);
    local.tm_mon = std::clamp(month, 1, 12) - 1;
    local.tm_mday = std::max(day, 1);
    local.tm_hour = std::min(stamp.time >> 11, 23);
    local.tm_min = std::min((stamp.time >> 5) & 0x3F, 59);
    local.tm_sec = std::min((stamp.time & 0x1F) * 2, 58);
    local.tm_isdst = -1;  // whatever the zone's rule is on that day
    return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace kor::fat
