// The DOS forms that records carry and every platform fills in: the packed
// date and time, and the attribute bits.
#pragma once
#include <stdint.h>

// Attribute bits as a record stores them and the directory search gives them.
enum : uint8_t { ATTR_READONLY = 1, ATTR_HIDDEN = 2, ATTR_SYSTEM = 4, ATTR_ARCHIVE = 32 };

// Packed date: day in bits 0-4, month in bits 5-8, years since 1980 in bits
// 9-15. Packed time: two-second units in bits 0-4, minutes in bits 5-10,
// hours in bits 11-15. Local time in both.
constexpr uint16_t DOS_YEAR_BASE = 1980;
constexpr uint16_t DOS_YEAR_LAST = 1980 + 127;

constexpr uint16_t dos_date(unsigned year, unsigned month, unsigned day) {
    return uint16_t(((year - DOS_YEAR_BASE) & 127) << 9 | (month & 15) << 5 | (day & 31));
}
constexpr uint16_t dos_time(unsigned hour, unsigned minute, unsigned second) {
    return uint16_t((hour & 31) << 11 | (minute & 63) << 5 | ((second / 2) & 31));
}
// The first day the packed date can hold, for anything earlier.
constexpr uint16_t DOS_DATE_FIRST = dos_date(DOS_YEAR_BASE, 1, 1);

constexpr unsigned dos_year(uint16_t date) { return DOS_YEAR_BASE + (date >> 9); }
constexpr unsigned dos_month(uint16_t date) { return (date >> 5) & 15; }
constexpr unsigned dos_day(uint16_t date) { return date & 31; }
constexpr unsigned dos_hour(uint16_t time) { return time >> 11; }
constexpr unsigned dos_minute(uint16_t time) { return (time >> 5) & 63; }
constexpr unsigned dos_second(uint16_t time) { return (time & 31) * 2; }
