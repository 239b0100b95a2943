// The benchmark's arithmetic, free of clock and disk: the rate, the ratio
// line, and the literal payload that stands in for a sample without gain.
#include "bench/bench.h"
#include "lze/lze.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(BenchArithmetic, RatioLineTruncatesThePercentage) {
    const struct {
        uint16_t payload;
        const char* line;
    } cases[] = {
        {30000, "64000 / 30000 = 46 %\r\n"},   // 46.875 is truncated
        {639, "64000 / 639 = 0 %\r\n"},
        {640, "64000 / 640 = 1 %\r\n"},
        {0, "64000 / 0 = 0 %\r\n"},
        {64000, "64000 / 64000 = 100 %\r\n"},
        {65535, "64000 / 65535 = 102 %\r\n"},
    };
    for (const auto& c : cases) {
        char out[64];
        uint32_t n = bench_ratio_text(out, sizeof out, c.payload);
        EXPECT_EQ(std::string(out, n), c.line);
    }
}

TEST(BenchArithmetic, RateIsRunsTimes1152OverTicksTruncated) {
    const struct {
        uint32_t runs, ticks, rate;
    } cases[] = {
        {1, 54, 21},            // 21.33
        {1, 60, 19},            // one run longer than 3 seconds
        {1, 1152, 1},
        {1, 1153, 0},
        {100, 54, 2133},
        {65535, 54, 1398080},   // the full 16-bit count
        {70000, 54, 1493333},   // beyond it
        {3000000, 55, 62836363},   // runs * 1152 leaves 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bench_rate(c.runs, c.ticks), c.rate) << c.runs << " runs in " << c.ticks << " ticks";
        EXPECT_EQ(uint64_t(c.rate), uint64_t(c.runs) * 1152 / c.ticks);
    }
}

TEST(BenchArithmetic, LiteralPayloadDecodesToTheSampleItself) {
    std::vector<uint8_t> sample(BENCH_BUFFER), payload(BENCH_BUFFER, 0xAA);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < BENCH_SAMPLE; ++i) {
        seed = seed * 1103515245u + 12345u;
        sample[i] = uint8_t(seed >> 16);
    }
    const std::vector<uint8_t> original = sample;
    uint32_t covered = 0;
    uint16_t len = bench_literal_payload(sample.data(), BENCH_SAMPLE, payload.data(), BENCH_BUFFER, &covered);
    EXPECT_EQ(covered, 57776u);   // 3611 groups of 18 bytes fit in 65000
    EXPECT_EQ(len, 64998u);
    uint16_t out = lze_decompress(payload.data(), sample.data(), len, BENCH_BUFFER);
    EXPECT_EQ(out, covered);
    EXPECT_EQ(sample, original);

    // A short source gives whole groups only, within it.
    len = bench_literal_payload(original.data(), 40, payload.data(), BENCH_BUFFER, &covered);
    EXPECT_EQ(covered, 32u);
    EXPECT_EQ(len, 36u);
}
