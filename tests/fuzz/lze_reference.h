// Plain models of the LZE encoder and decoder for the tests and fuzz targets:
// one step at a time, byte by byte, with no speed tricks, so that the fast
// codec can be checked against them payload for payload.
#pragma once
#include <stdint.h>
#include <vector>

#include "lze/lze.h"

namespace lze_ref {

// Table index of the three bytes that start a match candidate: the 16-bit
// hash (b0 << 8) ^ (b1 << 4) ^ b2, multiplied by 40543 modulo 65536, bits
// 4..15. Always below LZE_TABLE_ENTRIES.
constexpr uint32_t hash_index(uint8_t b0, uint8_t b1, uint8_t b2) {
    uint32_t h = (((uint32_t(b0) << 4) ^ b1) << 4) ^ b2;
    return ((h * 40543u) & 0xFFFFu) >> 4;
}

// The payload of a block, or an empty vector when the block does not get
// smaller (the codec then returns n).
inline std::vector<uint8_t> compress(const uint8_t *src, uint32_t n) {
    std::vector<uint8_t> out(n + LZE_DST_SLACK + 2);
    std::vector<int64_t> table(LZE_TABLE_ENTRIES, -1);   // -1: no position
    uint32_t o = 2, r = 0, flag_at = 0, count = 0;
    uint16_t acc = 0;
    if (o > n) return {};
    for (;;) {
        uint32_t tokens;
        bool search;
        if (r + 256 <= n) { tokens = 16; search = true; }
        else if (r + 16 <= n) { tokens = 1; search = true; }
        else if (r < n) { tokens = 1; search = false; }
        else break;
        for (uint32_t t = 0; t < tokens; ++t) {
            bool match = false;
            uint32_t len = 0, dist = 0;
            if (search) {
                uint32_t i = hash_index(src[r], src[r + 1], src[r + 2]);
                int64_t c = table[i];
                table[i] = r;
                if (c >= 0 && int64_t(r) - c <= 4095 && c != r &&
                    src[c] == src[r] && src[c + 1] == src[r + 1] && src[c + 2] == src[r + 2]) {
                    len = 3;
                    while (len < 16 && src[c + len] == src[r + len]) ++len;
                    dist = uint32_t(r - c);
                    match = true;
                }
            }
            if (match) {
                out[o++] = uint8_t(((dist & 0xF00) >> 4) + (len - 1));
                out[o++] = uint8_t(dist & 0xFF);
                r += len;
                acc = uint16_t((acc >> 1) | 0x8000);
            } else {
                out[o++] = src[r++];
                acc = uint16_t(acc >> 1);
            }
            ++count;
        }
        if (count == 16) {
            out[flag_at] = uint8_t(acc);
            out[flag_at + 1] = uint8_t(acc >> 8);
            acc = 0;
            count = 0;
            flag_at = o;
            o += 2;
        }
        if (o > n) return {};
    }
    acc = uint16_t(acc >> (16 - count));
    out[flag_at] = uint8_t(acc);
    out[flag_at + 1] = uint8_t(acc >> 8);
    if (count == 0) o -= 2;
    if (o >= n) return {};
    out.resize(o);
    return out;
}

// The decoded bytes of a payload under the codec's rules for malformed
// input: decoding stops before the first token that is cut short, follows a
// flag word with nothing after it, copies from distance 0 or from before the
// start, or would pass the capacity (taken as at most 65535).
inline std::vector<uint8_t> decompress(const uint8_t *src, uint32_t n, uint32_t cap) {
    if (cap > 65535) cap = 65535;
    std::vector<uint8_t> out;
    uint32_t i = 0, bits = 0, flags = 0;
    while (i < n) {
        if (bits == 0) {
            if (n - i < 3) break;   // no room for a flag word and a token
            flags = src[i] | (src[i + 1] << 8);
            i += 2;
            bits = 16;
        }
        if (flags & 1) {
            if (n - i < 2) break;
            uint32_t len = (src[i] & 0x0F) + 1;
            uint32_t dist = (src[i] & 0xF0) * 16 + src[i + 1];
            if (dist == 0 || dist > out.size() || out.size() + len > cap) break;
            i += 2;
            for (uint32_t k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
        } else {
            if (out.size() == cap) break;
            out.push_back(src[i++]);
        }
        flags >>= 1;
        --bits;
    }
    return out;
}

}  // namespace lze_ref
