// Small freestanding helpers for bytes and NUL-terminated strings, so that the
// core never calls the C library.
#pragma once
#include <stdint.h>
#include <stddef.h>

inline uint32_t str_len(const char *s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Copies at most cap-1 bytes and always terminates (cap > 0). Returns false
// when src did not fit.
inline bool str_copy(char *dst, const char *src, uint32_t cap) {
    uint32_t i = 0;
    for (; src[i] && i + 1 < cap; ++i) dst[i] = src[i];
    dst[i] = 0;
    return src[i] == 0;
}

inline bool str_eq(const char *a, const char *b) {
    while (*a && *a == *b) { ++a; ++b; }
    return *a == *b;
}

// True when s begins with prefix.
inline bool str_starts(const char *s, const char *prefix) {
    while (*prefix && *s == *prefix) { ++s; ++prefix; }
    return *prefix == 0;
}

inline char to_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// True when the n bytes at a and at b are the same letters without regard
// to case (ASCII).
inline bool mem_eq_nocase(const char *a, const char *b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (to_upper(a[i]) != to_upper(b[i])) return false;
    return true;
}

// True when a and b are the same letters without regard to case (ASCII).
inline bool str_eq_nocase(const char *a, const char *b) {
    for (; to_upper(*a) == to_upper(*b); ++a, ++b)
        if (!*a) return true;
    return false;
}

// The last part of a path: what follows its last folder separator ('/',
// '\\' or a drive's ':').
inline bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }
inline const char *path_last_part(const char *path) {
    const char *part = path;
    for (; *path; ++path)
        if (is_path_separator(*path)) part = path + 1;
    return part;
}

inline void str_upper(char *s) {
    for (; *s; ++s) *s = to_upper(*s);
}

inline void mem_copy(void *dst, const void *src, uint32_t n) {
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    while (n--) *d++ = *s++;
}

inline void mem_fill(void *dst, uint8_t v, uint32_t n) {
    uint8_t *d = static_cast<uint8_t *>(dst);
    while (n--) *d++ = v;
}

inline uint16_t get_le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get_le32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put_le16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// value * 100 / size rounded down, exact for every 32-bit pair; 100 when size
// is 0.
inline uint32_t percent(uint32_t value, uint32_t size) {
    if (size == 0) return 100;
    uint32_t q = value / size, r = value % size;
    // r < size, so r * 100 fits in 39 bits; split to stay in 32-bit steps.
    uint32_t extra = 0;
    if (r <= 0xFFFFFFFFu / 100) {
        extra = r * 100 / size;
    } else {
        // r * 100 / size, computed digit by digit of the factor 100.
        uint32_t acc = 0, rem = 0;
        for (int i = 0; i < 100; ++i) {   // add r, 100 times, modulo size
            uint32_t room = size - rem;
            if (r >= room) { rem = r - room; ++acc; } else rem += r;
        }
        extra = acc;
    }
    return q * 100 + extra;
}

// The same for 64-bit counts: exact where both fit 32 bits, else of both cut
// alike to 32 bits (an error far below one percent, and no 64-bit division).
inline uint32_t percent(uint64_t value, uint64_t size) {
    while ((value | size) >> 32) {
        value >>= 1;
        size >>= 1;
    }
    return percent(uint32_t(value), uint32_t(size));
}
