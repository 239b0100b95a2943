#include "base/numfmt.h"

namespace {
char plain[21];     // the digits
char grouped[27];   // the digits with commas

// v /= 10, returning the remainder, in 32-bit steps: long division by
// 16-bit digits (the DOS build has no helper for it).
uint32_t div10(uint64_t &v) {
    uint32_t hi = uint32_t(v >> 32), lo = uint32_t(v);
    uint32_t mid = (hi % 10) << 16 | lo >> 16;
    uint32_t low = (mid % 10) << 16 | (lo & 0xFFFF);
    v = uint64_t(hi / 10) << 32 | (mid / 10) << 16 | low / 10;
    return low % 10;
}

} // namespace

const char *fmt_thousands64(uint64_t count) {
    for (char &c : plain) c = 0;
    for (char &c : grouped) c = 0;

    // Digits, least significant first, then turned round.
    uint32_t n = 0;
    uint64_t v = count;
    do plain[n++] = char('0' + div10(v));
    while (v);
    for (uint32_t i = 0; i < n / 2; ++i) {
        char t = plain[i];
        plain[i] = plain[n - 1 - i];
        plain[n - 1 - i] = t;
    }
    if (count < 1000) return plain;

    // From the right: a comma before every digit that follows three digits.
    uint32_t g = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i && i % 3 == 0) grouped[g++] = ',';
        grouped[g++] = plain[n - 1 - i];
    }
    for (uint32_t i = 0; i < g / 2; ++i) {
        char t = grouped[i];
        grouped[i] = grouped[g - 1 - i];
        grouped[g - 1 - i] = t;
    }
    return grouped;
}
