// The 64-bit division helpers that the compiler calls for 64-bit / and %
// (the i386 divides at most 64 by 32 bits in hardware); the DOS build takes
// them from no library. Plain C++ apart from one divide instruction, so the
// same file is also checked on the host.
#include <stdint.h>

extern "C" {

// Unsigned 64-bit division with remainder. A zero divisor gives all ones and
// leaves the dividend as the remainder.
static uint64_t udivmod64(uint64_t n, uint64_t d, uint64_t *rem) {
    if (d == 0) {
        if (rem) *rem = n;
        return ~uint64_t(0);
    }
    uint32_t nh = uint32_t(n >> 32), dh = uint32_t(d >> 32);
    if (nh == 0 && dh == 0) {
        uint32_t nl = uint32_t(n), dl = uint32_t(d);
        if (rem) *rem = nl % dl;
        return nl / dl;
    }
    if (dh == 0) {
        // Two hardware steps: the high word, then the low word with the
        // high word's remainder above it (the quotient then fits 32 bits).
        uint32_t dl = uint32_t(d);
        uint32_t qh = nh / dl, r = nh % dl;
        uint32_t ql, rl;
        asm("divl %4" : "=a"(ql), "=d"(rl) : "a"(uint32_t(n)), "d"(r), "rm"(dl) : "cc");
        if (rem) *rem = rl;
        return (uint64_t(qh) << 32) | ql;
    }
    // The divisor has more than 32 bits: the quotient has at most 32, found
    // bit by bit.
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        bool over = (r >> 63) != 0;   // the shift below passes 64 bits
        r = (r << 1) | ((n >> i) & 1);
        if (over || r >= d) {
            r -= d;
            q |= uint64_t(1) << i;
        }
    }
    if (rem) *rem = r;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return udivmod64(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    udivmod64(n, d, &r);
    return r;
}

// Signed forms: the quotient truncates toward zero, the remainder takes the
// dividend's sign, as C++ defines them.
int64_t __divdi3(int64_t n, int64_t d) {
    bool neg = (n < 0) != (d < 0);
    uint64_t un = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    uint64_t ud = d < 0 ? 0 - uint64_t(d) : uint64_t(d);
    uint64_t q = udivmod64(un, ud, nullptr);
    return neg ? int64_t(0 - q) : int64_t(q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t un = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    uint64_t ud = d < 0 ? 0 - uint64_t(d) : uint64_t(d);
    uint64_t r;
    udivmod64(un, ud, &r);
    return n < 0 ? int64_t(0 - r) : int64_t(r);
}

} // extern "C"
