// The DOS runtime's 64-bit division helpers against the host's division.
#include <gtest/gtest.h>
#include <stdint.h>

#include <iterator>
#include <random>
#include <vector>

extern "C" {
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);
}

namespace {

// Operands from every path of the helper: both 32-bit, a 32-bit divisor
// under a wide dividend, a divisor wider than 32 bits, and the extremes
// (a divisor with its top bit set takes the shift past 64 bits).
const uint64_t kValues[] = {
    1, 2, 3, 7, 10, 100, 640, 65400, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
    0x100000000ull, 0x100000001ull, 0x123456789ull, 0xFFFFFFFF00000000ull, 0x7FFFFFFFFFFFFFFFull,
    0x8000000000000000ull, 0x8000000000000001ull, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull,
};

TEST(DosDivide, UnsignedMatchesTheHost) {
    std::mt19937_64 rnd(8);
    std::vector<uint64_t> v(std::begin(kValues), std::end(kValues));
    for (int i = 0; i < 2000; ++i) v.push_back(rnd() >> (rnd() % 64));
    for (uint64_t n : v)
        for (uint64_t d : kValues) {
            ASSERT_EQ(__udivdi3(n, d), n / d) << n << " / " << d;
            ASSERT_EQ(__umoddi3(n, d), n % d) << n << " % " << d;
            ASSERT_EQ(__udivdi3(d, n ? n : 1), d / (n ? n : 1));
        }
}

TEST(DosDivide, SignedTruncatesTowardZero) {
    const int64_t cases[][2] = {{7, 2}, {-7, 2}, {7, -2}, {-7, -2}, {-1, 3}, {1, -3},
                                {INT64_MIN + 1, 7}, {INT64_MAX, -0x100000001ll},
                                {-0x123456789abcll, 0x1000}, {-5000000000ll, -3}};
    for (auto &c : cases) {
        EXPECT_EQ(__divdi3(c[0], c[1]), c[0] / c[1]) << c[0] << " / " << c[1];
        EXPECT_EQ(__moddi3(c[0], c[1]), c[0] % c[1]) << c[0] << " % " << c[1];
    }
}

} // namespace
