// LZE decoder. While a whole group and the widest copy fit both the input
// that is left and the room that is left, a group is decoded with wide moves
// and no bound tests but the distance check; the rest of the payload goes
// through a loop that tests every token. With 8-byte words, groups that
// start 4 KB or more into the output take a leaner path still (see
// decode_far_groups).
//
// Written once over a memory-access policy (base/access.h), like the
// encoder; each build instantiates it in lze/decompress.cpp.
#pragma once
#include "base/access.h"
#include "lze/lze.h"

#include <stddef.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the flag word loads assume a little-endian machine");

namespace lze_codec {

// A group is at most 2 + 16 * 2 bytes of payload; a literal run may be
// copied 16 bytes wide from anywhere inside it.
const ptrdiff_t FAST_IN = 34 + 16;
// A group writes at most 16 * 16 bytes; a wide copy may write up to 24
// bytes from where it starts, whatever its length.
const ptrdiff_t FAST_OUT = 256 + 24;

// Copies 8 bytes in words of W: each word is read after the one before it
// is written (a match copy of distance 8 or more needs no more).
template <typename W, class D, class S> inline void copy8(D d, S s) {
    for (uint32_t k = 0; k < 8; k += sizeof(W)) store<W>(d + k, load<W>(s + k));
}

// Copies 16 bytes: all read before any is written.
template <typename W, class D, class S> inline void copy16(D d, S s) {
    if constexpr (sizeof(W) >= 8) {
        uint64_t a = load<uint64_t>(s), b = load<uint64_t>(s + 8);
        store<uint64_t>(d, a);
        store<uint64_t>(d + 8, b);
    } else {
        uint32_t a = load<uint32_t>(s), b = load<uint32_t>(s + 4);
        uint32_t c = load<uint32_t>(s + 8), e = load<uint32_t>(s + 12);
        store<uint32_t>(d, a);
        store<uint32_t>(d + 4, b);
        store<uint32_t>(d + 8, c);
        store<uint32_t>(d + 12, e);
    }
}

// Writes 16 bytes at op that repeat the dist (1..7) bytes before it: with
// 8-byte words the period spread over a word, stored at offsets that are
// multiples of dist; byte by byte on the DOS build.
template <typename W, class Out> inline void copy_short_period(Out op, Out m, uint32_t dist) {
    if constexpr (sizeof(W) >= 8) {
        // Sum of 1 << (8 * dist * k): places copies of the period side by side.
        static const uint64_t spread[8] = {
            0, 0x0101010101010101ull, 0x0001000100010001ull, 0x0001000001000001ull,
            0x0000000100000001ull, 0x0000010000000001ull, 0x0001000000000001ull,
            0x0100000000000001ull};
        // The largest multiple of dist that is at most 8.
        static const uint8_t step[8] = {0, 8, 8, 6, 8, 5, 6, 7};
        uint64_t v = load<uint64_t>(m);   // bytes past the period are not used
        v = (v & ((uint64_t(1) << (8 * dist)) - 1)) * spread[dist];
        uint32_t s = step[dist];
        store<uint64_t>(op, v);
        store<uint64_t>(op + s, v);
        store<uint64_t>(op + 2 * s, v);
    } else {
        for (uint32_t i = 0; i < 16; ++i) store<uint8_t>(op + i, load<uint8_t>(m + i));
    }
}

// Sixteen bytes moved as one value: one load and one store on machines with
// 16-byte registers.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// Per value of a match's first byte: minus the distance's bits 8..11 (the
// second byte is subtracted from it to give minus the distance), and
// length - 1.
struct MatchByteTables {
    int32_t minus_high[256];
    ptrdiff_t length_less_one[256];
    constexpr MatchByteTables() : minus_high(), length_less_one() {
        for (int b = 0; b < 256; ++b) {
            minus_high[b] = -((b & 0xF0) << 4);
            length_less_one[b] = b & 0x0F;
        }
    }
};
inline constexpr MatchByteTables MATCH_BYTES{};

// Groups while a whole group fits (FAST_IN, FAST_OUT) and the group starts at
// least 4096 + 16 bytes into the output, so that every distance of 16 or more
// stays inside it and only shorter ones need a test. Each match is one event
// of the loop, found as the lowest set bit of the flag word (bit 16 ends the
// group); with k matches before it, a match at token index p has its bytes at
// the group's tokens + p + k and its output at the group's output + p +
// (the sum of length - 1 of those k matches), so nothing walks the literals
// in between: they are one 16-byte copy before the match. Returns false, with
// the bytes written in *result, on a distance of 0; otherwise ip and op are
// left at the first group it did not take.
template <class A, typename W, class In, class Out>
[[gnu::always_inline]] inline bool decode_far_groups(In &ip, In iend, Out &op, Out dst, Out oend, uint16_t *result) {
    while (iend - ip >= FAST_IN && oend - op >= FAST_OUT && op - dst >= 4096 + 16) {
        uint32_t m = load<uint16_t>(ip) | 0x10000u;
        In tokens = ip + 2;   // the group's tokens, plus one for each match passed
        In lit = tokens;      // the next literal run
        Out base = op;        // output of token index p, when it starts one: base + p
        Out end = op;         // the end of the output so far
        for (;;) {
            uint32_t p = uint32_t(__builtin_ctz(m));
            store<Bytes16>(end, load<Bytes16>(lit));
            m &= m - 1;
            if (!m) break;
            In t = tokens + p;
            ++tokens;
            lit = t + 2;
            uint32_t b0 = load<uint8_t>(t), b1 = load<uint8_t>(t + 1);
            ptrdiff_t minus_dist = MATCH_BYTES.minus_high[b0] - ptrdiff_t(b1);
            Out at = base + p;
            base += MATCH_BYTES.length_less_one[b0];
            end = base + (p + 1);
            if (__builtin_expect(minus_dist <= -16, 1)) {
                store<Bytes16>(at, load<Bytes16>(at + minus_dist));
            } else if (minus_dist <= -8) {
                // The second half reads at most up to what the first wrote.
                copy8<W>(at, at + minus_dist);
                copy8<W>(at + 8, at + (minus_dist + 8));
            } else if (minus_dist) {
                copy_short_period<W>(at, at + minus_dist, uint32_t(-minus_dist));
            } else {
                *result = uint16_t(at - dst);
                return false;
            }
        }
        ip = tokens + 16;
        op = base + 16;
    }
    return true;
}

// lze_decompress over policy A. W is the machine's natural word (see
// copy_short_period); lze_decompress_w32 gives the DOS build's path to tests
// on other builds.
template <class A, typename W>
uint16_t decompress(const uint8_t *src_at, uint8_t *dst_at, uint16_t n, uint32_t dst_cap) {
    if (dst_cap > LZE_OUT_MAX) dst_cap = LZE_OUT_MAX;   // the result is a 16-bit count
    [[maybe_unused]] typename A::Scope scope;
    using In = typename A::template Ptr<A_IN, const uint8_t>;
    using Out = typename A::template Ptr<A_OUT, uint8_t>;
    const In src = A::template enter<A_IN>(src_at);
    const Out dst = A::template enter<A_OUT>(dst_at);
    In ip = src;
    const In iend = src + n;
    Out op = dst;
    const Out oend = dst + dst_cap;

    for (;;) {
        if constexpr (sizeof(W) >= 8) {
            uint16_t bad;
            if (!decode_far_groups<A, W>(ip, iend, op, dst, oend, &bad)) return bad;
        }
        // A whole group with room to spare on both sides, and at least 8
        // bytes written (the first group is always taken the careful way):
        // wide moves and one test per match.
        if (iend - ip >= FAST_IN && oend - op >= FAST_OUT && op - dst >= 8) {
            // Bit 16 marks the end of the group, so counting the clear bits
            // below the lowest set one gives each literal run at once.
            // Output is addressed by its offset w, so that a match source
            // before the start wraps to a huge offset.
            uint32_t f = load<uint16_t>(ip) | 0x10000u;
            ip += 2;
            size_t w = size_t(op - dst);
            for (;;) {
                uint32_t run = uint32_t(__builtin_ctz(f));
                copy16<W>(dst + ptrdiff_t(w), ip);
                w += run;
                ip += run;
                f >>= run;
                if (f == 1) break;
                f >>= 1;
                uint32_t t = load<uint16_t>(ip);
                size_t dist = ((t & 0xF0) << 4) | (t >> 8);
                size_t len = (t & 0x0F) + 1;
                ip += 2;
                size_t from = w - dist;
                // 8 <= dist <= w, in one test (w is at least 8 here).
                if (from <= w - 8) {
                    // The second half reads at most up to what the first wrote.
                    copy8<W>(dst + ptrdiff_t(w), dst + ptrdiff_t(from));
                    copy8<W>(dst + ptrdiff_t(w + 8), dst + ptrdiff_t(from + 8));
                } else {
                    if (dist - 1 >= w) return uint16_t(w);
                    copy_short_period<W>(dst + ptrdiff_t(w), dst + ptrdiff_t(from), uint32_t(dist));
                }
                w += len;
            }
            op = dst + ptrdiff_t(w);
            continue;
        }

        // Near either end: every token is tested against both.
        if (iend - ip < 3) break;   // nothing, or a flag word with no token
        uint32_t f = load<uint16_t>(ip);
        ip += 2;
        for (uint32_t t = 0; t < 16 && ip < iend; ++t, f >>= 1) {
            if (f & 1) {
                if (iend - ip < 2) return uint16_t(op - dst);
                uint32_t b0 = load<uint8_t>(ip);
                uint32_t dist = ((b0 & 0xF0) << 4) | load<uint8_t>(ip + 1);
                uint32_t len = (b0 & 0x0F) + 1;
                if (dist - 1 >= uint32_t(op - dst) || ptrdiff_t(len) > oend - op)
                    return uint16_t(op - dst);
                ip += 2;
                Out m = op - ptrdiff_t(dist);
                for (uint32_t i = 0; i < len; ++i) store<uint8_t>(op + i, load<uint8_t>(m + i));
                op += len;
            } else {
                if (op == oend) return uint16_t(op - dst);
                store<uint8_t>(op, load<uint8_t>(ip));
                ++op;
                ++ip;
            }
        }
    }
    return uint16_t(op - dst);
}

} // namespace lze_codec
