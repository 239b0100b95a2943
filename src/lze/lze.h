// LZE: the program's byte-aligned LZ77 block codec.
//
// A payload is a sequence of groups: a 16-bit little-endian flag word, then
// up to 16 tokens (bit i of the flag word describes token i; clear is a
// literal byte, set is a two-byte match). A match's first byte holds
// length - 1 in its low nibble and bits 8..11 of the distance in its high
// nibble, its second byte bits 0..7 of the distance; the copy runs byte by
// byte from that many bytes back, so a short distance repeats a pattern.
// Every group but the last holds exactly 16 tokens. There is no header, end
// marker or stored length: a payload ends where its length says.
//
// Neither function keeps state between calls or allocates anything: the
// encoder works in a table its caller owns, so calls with different tables
// may run on several threads at once, and no call can fail.
#pragma once
#include <stdint.h>

// Room an encoder destination needs beyond the block's own length.
const uint32_t LZE_DST_SLACK = 32;
// Most bytes one call of the decoder writes, whatever its capacity.
const uint32_t LZE_OUT_MAX = 65535;

// The encoder's working table: the most recent position of each hash. The
// caller owns it (16 KB; a caller short of stack takes it from its heap) and
// may pass the same table to any number of calls, one at a time; nothing in
// it carries over from one call to the next.
const uint32_t LZE_TABLE_ENTRIES = 4096;
struct LzeTable {
    uint32_t pos[LZE_TABLE_ENTRIES];
};

// The multiplier of the table index: the 16-bit hash (b0 << 8) ^ (b1 << 4) ^ b2
// of a candidate's three bytes, times LZE_HASH_MUL modulo 65536, bits 4..15.
constexpr uint32_t LZE_HASH_MUL = 40543;

// Compresses the n bytes at src into dst, which must have room for
// n + LZE_DST_SLACK bytes; src and dst must not overlap, and table is the
// caller's working table.
// Returns the payload's length when it is below n: dst then holds a payload
// that lze_decompress turns back into exactly the n bytes. Returns n when the
// block does not get smaller (also for n = 0 or 1); dst then holds nothing
// usable.
// The payload depends on the block alone: the greedy single-probe search
// (lengths 3..16, distances 1..4095) starts every call from an empty table.
uint16_t lze_compress(const uint8_t *src, uint8_t *dst, uint16_t n, LzeTable *table);

// Decodes the n-byte payload at src into dst, which holds dst_cap bytes; src
// and dst must not overlap. Returns the number of bytes written.
// Whatever the payload holds, it reads nothing outside src[0..n), writes
// nothing outside dst[0..min(dst_cap, LZE_OUT_MAX)) and copies nothing from before
// dst. A malformed payload (one that ends inside a flag word or a match, or
// right after a flag word; a match of distance 0 or reaching back before the
// output's start; tokens that would pass the capacity) stops decoding at that
// token, and the result is the bytes written before it. Bytes of dst beyond
// the result may have been overwritten.
uint16_t lze_decompress(const uint8_t *src, uint8_t *dst, uint16_t n, uint32_t dst_cap);

// The same two functions as a build with 4-byte words runs them (the DOS
// build's code path), so that tests on other builds cover it. Same contracts
// and results.
uint16_t lze_compress_w32(const uint8_t *src, uint8_t *dst, uint16_t n, LzeTable *table);
uint16_t lze_decompress_w32(const uint8_t *src, uint8_t *dst, uint16_t n, uint32_t dst_cap);
