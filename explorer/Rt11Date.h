#pragma once
// The RT-11 date word, which HC-DOS took over as well: day in bits 5-9,
// month 1-12 in bits 10-13, year - 1972 in bits 0-4 with the age (32-year
// steps) in bits 14-15.
#include <cstdint>

struct Rt11Date {
    int day = 0;
    int month = 0;
    int year = 0;
};

Rt11Date SplitRt11Date(uint16_t word);
// The local midnight of the date as a C time value; 0 when the word holds no
// day or no valid month.
int64_t Rt11DateToTime(uint16_t word);
// The date word of a C time value (local time); years before 1973 count as
// 1972. A time of 0 or less (no date known) gives 0.
uint16_t TimeToRt11Date(int64_t time);
