// Directory-entry stamps: local time (the host's time zone, through the
// Host's local-time members) in 2-second steps, 1980 to 2107.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/host.h"

namespace kor::fat {

// The Host members the driver tells time by, copied: the volume may outlive
// the record it was mounted through.
struct FatClock {
    std::function<std::int64_t()> now_seconds;
    std::function<int(std::int64_t sec, LocalTime* out)> local_time;
    std::function<int(const LocalTime& local, std::int64_t* sec)> local_seconds;
    std::function<std::optional<std::string>(const std::string& name)> getenv;
};
FatClock clock_of(const Host& host);

struct FatStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// Rounded down to an even second, and clamped to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58 local time.
FatStamp fat_stamp_from_seconds(const FatClock& clock, std::int64_t sec);

// The stored stamp as seconds since the epoch. Fields out of their range (a
// month 0, an hour 25) are brought into it first; a date of 0, as some tools
// leave it, is 1980-01-01.
std::int64_t seconds_from_fat_stamp(const FatClock& clock, FatStamp stamp);

}  // namespace kor::fat
