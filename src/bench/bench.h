// The hidden benchmark command: times the codec and the disk and prints the
// figures. drive is the first character of the second argument. Returns
// always; every failure ends it silently.
#pragma once
#include <stdint.h>

void cmd_bench(char drive);

// The pieces of the command's arithmetic, each free of any clock or file.

// Bytes of the sample that every timed run moves.
const uint32_t BENCH_SAMPLE = 64000;
// Size of each of the command's two heap buffers.
const uint32_t BENCH_BUFFER = 65000;

// Kb (1000 bytes) per second for runs of 64000 bytes in the given number of
// ticks (18 a second): runs * 1152 / ticks, truncated. Exact for every runs
// and every ticks > 0, with no 32-bit overflow.
uint32_t bench_rate(uint32_t runs, uint32_t ticks);

// The ratio line's text for a payload of payload_len bytes from the 64000-byte
// sample: "64000 / <len> = <len / 640> %\r\n". Writes at most cap bytes,
// NUL-terminated; returns the length.
uint32_t bench_ratio_text(char *out, uint32_t cap, uint16_t payload_len);

// For a sample that does not compress: writes into dst a payload of literals
// only (flag words of 0, each followed by 16 bytes of src), as long as whole
// groups fit in cap bytes (and in a 16-bit length) and cover at most n bytes
// of src. Decoding it gives back the first *covered bytes of src unchanged.
// Returns the payload's length.
uint16_t bench_literal_payload(const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap,
                               uint32_t *covered);
