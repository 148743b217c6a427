/*
 * Converts between the packed date word and C time in the host's local time zone, with
 * SplitRt11Date doing the unpacking for the way to C time.
 */
#include "explorer/Rt11Date.h"

#include <ctime>

Rt11Date SplitRt11Date(uint16_t word) {
    Rt11Date d;
    d.day = (word >> 5) & 037;
    d.month = (word >> 10) & 017;
    d.year = 1972 + (word & 037) + 32 * ((word >> 14) & 3);
    return d;
}

int64_t Rt11DateToTime(uint16_t word) {
    const Rt11Date d = SplitRt11Date(word);
    if (d.day == 0 || d.month == 0 || d.month > 12) return 0;
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    // Lets mktime find out whether summer time applied on that day.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t == std::time_t(-1) ? 0 : int64_t(t);
}

uint16_t TimeToRt11Date(int64_t time) {
    if (time <= 0) return 0;
    const std::time_t t = std::time_t(time);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    const int year = tm.tm_year + 1900;
    // Seven bits hold the year: 2024 gives 52, stored as 20 with age 1. The range ends at 2099;
    // 2100 wraps to 1972.
    const int age = year > 1972 ? (year - 1972) & 0177 : 0;
    return uint16_t((age & 037) | ((age >> 5) << 14) | ((tm.tm_mon + 1) << 10) | (tm.tm_mday << 5));
}
