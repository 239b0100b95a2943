// LZE encoder: greedy, one probe per position into a 4096-entry table of the
// most recent position of each hash, matches of 3..16 bytes at distances
// 1..4095. The payload is fixed by these rules; everything below that is
// about speed (wide loads, one branch per token, the unrolled group) and
// leaves it unchanged.
//
// Written once over a memory-access policy (base/access.h): the source, the
// destination and the table are reached through the policy's cursors, so the
// same code runs on plain pointers, through segment registers and under the
// checking policy of the tests. Each build instantiates it in lze/compress.cpp.
#pragma once
#include "base/access.h"
#include "lze/lze.h"

#include <stddef.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the word compares and flag stores assume a little-endian machine");

namespace lze_codec {

// Table entries hold the number of a position already passed, counted from
// an origin (the policy's number A::pos of the block's start on the batched
// path, 0 on the other), so the distance of a candidate is the difference
// of two such values, and it is usable exactly when that is below 4096. An
// empty entry holds the block's start minus 2^31, which puts it out of reach
// for every position of a block. The candidate's bytes are loaded without
// waiting for the distance test, from a place inside the block for every
// entry (an empty one gives the block's start): on the batched path the
// block's start plus the entry's low 16 bits, straight from the table, which
// takes the distance off the path from one match to the next token; on the
// other the position minus the distance's low 16 bits.
const uint32_t EMPTY_BIAS = 0x80000000u;

// The code below is written for a word type W: the machine's natural word,
// 8 bytes on 64-bit builds and 4 on the DOS build (lze_compress_w32 gives
// the latter path to tests on other builds).

// Index of the lowest set bit of a non-zero word.
template <typename W> inline uint32_t lowest_bit(W x) {
    if constexpr (sizeof(W) > sizeof(unsigned long))
        return uint32_t(__builtin_ctzll(x));
    else if constexpr (sizeof(W) > sizeof(unsigned))
        return uint32_t(__builtin_ctzl(x));
    else
        return uint32_t(__builtin_ctz(x));
}

// The table index of the three bytes that start a match candidate: the
// 16-bit hash (b0 << 8) ^ (b1 << 4) ^ b2, multiplied by 40543 modulo 65536,
// bits 4..15. hash_at computes it for the bytes at p, whose first four bytes
// x holds; bits of h above 15 do not reach bits 4..15 of the product, so they
// need no mask. hash_batch computes it for many positions at once.
template <class In> [[gnu::always_inline]] inline uint32_t hash_at(In p, uint32_t x) {
    uint32_t h = (x << 8) ^ ((x >> 4) & 0xFF0) ^ load<uint8_t>(p + 2);
    return ((h * LZE_HASH_MUL) >> 4) & 0xFFF;
}

// Number of equal bytes at p and q, 3..16, given that the first three are
// equal and y = (first word at p) ^ (first word at q).
template <typename W, class In> [[gnu::always_inline]] inline uint32_t match_length(In p, In q, W y) {
    if (y) return lowest_bit(y) >> 3;
    for (uint32_t at = sizeof(W); at < 16; at += sizeof(W)) {
        y = load<W>(p + at) ^ load<W>(q + at);
        if (y) return at + (lowest_bit(y) >> 3);
    }
    return 16;
}

// With 8-byte words the table indexes of the positions ahead are computed in
// batches (a loop the compiler turns into vector code), which takes the hash
// off the path from one token's decision to the next one's, and groups are
// unrolled. The DOS build hashes each position as it comes.
template <typename W> constexpr bool batch_hash() { return sizeof(W) >= 8; }
const uint32_t BATCH = 4096;   // positions per batch, 8 KB on the stack

template <class A> struct Encoder {
    using In = typename A::template Ptr<A_IN, const uint8_t>;
    using Out = typename A::template Ptr<A_OUT, uint8_t>;
    using Table = typename A::template Ptr<A_AUX, uint32_t>;
    In in;                   // next input byte
    In src;                  // the block's start
    uint32_t origin;         // what table entries count from
    Table table;
    Out out;                 // next output byte
    const uint16_t *index;   // batched: table index of the position at in
};

// Table indexes of the count positions from p (each with two more bytes).
// 16-bit arithmetic and an index that cannot wrap let the loop vectorize.
template <class In> void hash_batch(In p, size_t count, uint16_t *__restrict index) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t h = uint16_t((load<uint8_t>(p + i) << 8) ^ (load<uint8_t>(p + i + 1) << 4) ^
                              load<uint8_t>(p + i + 2));
        index[i] = uint16_t(uint16_t(uint32_t(h) * LZE_HASH_MUL) >> 4);
    }
}

// One token at e.in, which lies at least 16 bytes before the block's end, so
// every byte compared is inside the block. Returns 1 for a match, 0 for a
// literal. Inlined whatever the optimiser's aim (the DOS build compiles for
// size, where a token would cost a call), as are the two helpers above.
template <class A, typename W, bool BATCHED> [[gnu::always_inline]] inline uint32_t token(Encoder<A> &e) {
    typename Encoder<A>::In p = e.in;
    W x = load<W>(p);
    typename Encoder<A>::Table slot = e.table + (BATCHED ? *e.index : hash_at(p, uint32_t(x)));
    // Entries count from the block's start wherever the positions are
    // hashed in batches, also in a block's last tokens, searched one by one.
    constexpr bool FROM_START = batch_hash<W>();
    uint32_t at = FROM_START ? A::pos(p) - e.origin : A::pos(p);
    uint32_t dist = at - load<uint32_t>(slot);
    typename Encoder<A>::In q = FROM_START ? e.src + load<uint16_t>(slot) : p - (dist & 0xFFFF);
    store<uint32_t>(slot, at);
    W y = x ^ load<W>(q);
    // One branch for "in reach and the first three bytes equal", so that a
    // run of literals predicts well.
    if (((dist >> 12) | (uint32_t(y) << 8)) == 0) {
        uint32_t len = match_length(p, q, y);
        store<uint8_t>(e.out, uint8_t(((dist >> 4) & 0xF0) | (len - 1)));
        store<uint8_t>(e.out + 1, uint8_t(dist));
        e.out += 2;
        e.in = p + len;
        if (BATCHED) e.index += len;
        return 1;
    }
    store<uint8_t>(e.out, uint8_t(x));
    ++e.out;
    e.in = p + 1;
    if (BATCHED) e.index += 1;
    return 0;
}

// Sixteen tokens, each flag bit a constant where the word is wide enough to
// afford the unrolled code; a plain loop on the DOS build.
template <class A, typename W, uint32_t T> inline void group(Encoder<A> &e, uint32_t &flags) {
    if constexpr (batch_hash<W>()) {
        if (token<A, W, true>(e)) flags |= 1u << T;
        if constexpr (T < 15) group<A, W, T + 1>(e, flags);
    } else {
        for (uint32_t t = 0; t < 16; ++t) flags |= token<A, W, false>(e) << t;
    }
}

// lze_compress over policy A with words of type W.
template <class A, typename W>
uint16_t compress(const uint8_t *src_at, uint8_t *dst_at, uint16_t n, LzeTable *t) {
    if (n < 2) return n;   // the reserved flag word alone is already longer
    [[maybe_unused]] typename A::Scope scope;
    using E = Encoder<A>;
    typename E::In src = A::template enter<A_IN>(src_at);
    typename E::Out dst = A::template enter<A_OUT>(dst_at);
    typename E::Table table = A::template enter<A_AUX>(t->pos);
    uint32_t origin = batch_hash<W>() ? A::pos(src) : 0;
    uint32_t empty = A::pos(src) - origin - EMPTY_BIAS;
    for (uint32_t i = 0; i < LZE_TABLE_ENTRIES; ++i) store<uint32_t>(table + i, empty);

    E e;
    e.in = src;
    if constexpr (batch_hash<W>()) {
        e.src = src;
        e.origin = origin;
    }
    e.table = table;
    e.out = dst + 2;
    e.index = nullptr;
    typename E::In end = src + n;
    typename E::Out flag_at = dst;   // the current group's reserved flag word
    typename E::Out limit = dst + n;
    uint16_t index[batch_hash<W>() ? BATCH : 1];
    typename E::In indexed_to = src;   // end of the batch's positions

    // Groups of sixteen searched tokens while a whole group fits the input;
    // the output is tested once per group, which the 32 bytes of room allow.
    // While input is left, the test looks ahead: every token costs at least
    // one byte for each 8 it covers, and the reserved flag word will be
    // used, so once the output so far plus an eighth of the input left
    // reaches n, the payload cannot end below n and the answer is n already.
    // With no input left the flag word is dropped at the end, and only the
    // plain test is exact.
    while (end - e.in >= 256) {
        if constexpr (batch_hash<W>())
            if (indexed_to - e.in < 256) {
                // A group searches at most 241 positions on; every position
                // up to 16 bytes before the end can be searched.
                ptrdiff_t count = (end - 15) - e.in;
                if (count > ptrdiff_t(BATCH)) count = BATCH;
                hash_batch(e.in, size_t(count), index);
                e.index = index;
                indexed_to = e.in + count;
            }
        uint32_t flags = 0;
        group<A, W, 0>(e, flags);
        store<uint16_t>(flag_at, uint16_t(flags));
        flag_at = e.out;
        e.out += 2;
        ptrdiff_t left = end - e.in;
        if (left ? e.out + (left + 7) / 8 >= limit : e.out > limit) return n;
    }

    {
        // Fewer than 256 bytes left: one token per step, searched while 16
        // bytes remain, the last 15 bytes as literals.
        uint32_t flags = 0, count = 0;
        while (e.in < end) {
            uint32_t bit;
            if (end - e.in >= 16) {
                bit = token<A, W, false>(e);
            } else {
                store<uint8_t>(e.out, load<uint8_t>(e.in));
                ++e.out;
                ++e.in;
                bit = 0;
            }
            flags |= bit << count;
            if (++count == 16) {
                store<uint16_t>(flag_at, uint16_t(flags));
                flags = 0;
                count = 0;
                flag_at = e.out;
                e.out += 2;
            }
            if (e.out > limit) return n;
        }
        if (count) store<uint16_t>(flag_at, uint16_t(flags));
        else e.out -= 2;   // a reserved flag word with no token is dropped
        return uint16_t(e.out - dst);
    }
}

} // namespace lze_codec
