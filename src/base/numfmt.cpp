#include "base/numfmt.h"

namespace {
char plain[15];     // the digits
char grouped[20];   // the digits with commas
} // namespace

const char *fmt_thousands(uint32_t count) {
    for (char &c : plain) c = 0;
    for (char &c : grouped) c = 0;

    // Digits, least significant first, then turned round.
    uint32_t n = 0;
    uint32_t v = count;
    do {
        plain[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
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
