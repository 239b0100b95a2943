// The memory functions that the compiler expects and that the DOS build takes
// from no library (the 64-bit division helpers are in divide.cpp), over the
// data segment. The copies use the string instructions with the addr32
// prefix, as every string instruction of the program does.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memcpy(void *dst, const void *src, size_t n) {
    void *d = dst;
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    void *d = dst;
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

void *memmove(void *dst, const void *src, size_t n) {
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    // Overlap with the destination above: copy from the last byte down.
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory", "cc");
    return dst;
}

int memcmp(const void *a, const void *b, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(a);
    const uint8_t *q = static_cast<const uint8_t *>(b);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

} // extern "C"
