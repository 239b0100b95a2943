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
// Both functions keep no state between calls and may run on several threads
// at once.
#pragma once
#include <stdint.h>

// Room an encoder destination needs beyond the block's own length.
const uint32_t LZE_DST_SLACK = 32;
// Capacity of the archive buffers that callers decode into.
const uint32_t LZE_BUF_SIZE = 65528;
// The encoder's position table, taken from the heap for each call.
const uint32_t LZE_TABLE_ENTRIES = 4096;
const uint32_t LZE_TABLE_BYTES = LZE_TABLE_ENTRIES * 4;

// Table index of the three bytes that start a match candidate: the 16-bit
// hash (b0 << 8) ^ (b1 << 4) ^ b2, multiplied by LZE_HASH_MUL modulo 65536,
// bits 4..15. Always below 4096.
constexpr uint32_t LZE_HASH_MUL = 40543;
constexpr uint16_t lze_hash_index(uint8_t b0, uint8_t b1, uint8_t b2) {
    uint32_t h = (((uint32_t(b0) << 4) ^ b1) << 4) ^ b2;
    return uint16_t(((h * LZE_HASH_MUL) & 0xFFFFu) >> 4);
}

// Compresses the n bytes at src into dst, which must have room for
// n + LZE_DST_SLACK bytes; src and dst must not overlap.
// Returns the payload's length when it is below n: dst then holds a payload
// that lze_decompress turns back into exactly the n bytes. Returns n when the
// block does not get smaller (also for n = 0 or 1, and when the 16 KB position
// table cannot be taken from the heap); dst then holds nothing usable.
// The payload depends on the block alone: the greedy single-probe search
// (lengths 3..16, distances 1..4095) starts every call from an empty table.
uint16_t lze_compress(const uint8_t *src, uint8_t *dst, uint16_t n);

// Decodes the n-byte payload at src into dst, which holds dst_cap bytes; src
// and dst must not overlap. Returns the number of bytes written.
// Whatever the payload holds, it reads nothing outside src[0..n), writes
// nothing outside dst[0..min(dst_cap, 65535)) and copies nothing from before
// dst. A malformed payload (one that ends inside a flag word or a match, or
// right after a flag word; a match of distance 0 or reaching back before the
// output's start; tokens that would pass the capacity) stops decoding at that
// token, and the result is the bytes written before it. Bytes of dst beyond
// the result may have been overwritten.
uint16_t lze_decompress(const uint8_t *src, uint8_t *dst, uint16_t n, uint32_t dst_cap);

// The same two functions as a build with 4-byte words runs them (the DOS
// build's code path), so that tests on other builds cover it. Same contracts
// and results.
uint16_t lze_compress_w32(const uint8_t *src, uint8_t *dst, uint16_t n);
uint16_t lze_decompress_w32(const uint8_t *src, uint8_t *dst, uint16_t n, uint32_t dst_cap);
