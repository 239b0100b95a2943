// Our own formatted write, so that every build prints the same bytes.
#include "base/console.h"
#include "base/text.h"

namespace {

// Output cut to cap. put counts a character even when it does not store it, and keeps the last
// byte for the NUL: with cap 4, "abcdef" stores "abc" while len reaches 6, which tells fmt_vformat
// to end at dst[3].
struct Out {
    char *dst;
    uint32_t cap, len;
    void put(char c) {
        if (len + 1 < cap) dst[len] = c;
        ++len;
    }
};

// Writes body (blen bytes) padded to width with pad; left aligns when left.
void emit(Out &o, const char *body, uint32_t blen, uint32_t width, bool left, char pad,
          bool negative) {
    uint32_t total = blen + (negative ? 1 : 0);
    // A body longer than width is never cut. One of the three loops uses up fill: blanks go before
    // the sign and zeros after it, so -5 in width 4 gives "  -5" or "-005". Left alignment ignores
    // a zero pad and fills with blanks.
    uint32_t fill = width > total ? width - total : 0;
    if (!left && pad == ' ')
        while (fill) { o.put(' '); --fill; }
    if (negative) o.put('-');
    if (!left && pad == '0')
        while (fill) { o.put('0'); --fill; }
    for (uint32_t i = 0; i < blen; ++i) o.put(body[i]);
    while (fill) { o.put(' '); --fill; }
}

// Writes v without a NUL and returns the digit count. Digits come out lowest first, so tmp is
// reversed into buf; the do loop makes 0 yield "0". Ten decimal digits are the most 32 bits need.
uint32_t digits(char *buf, uint32_t v, uint32_t base) {
    char tmp[12];
    uint32_t n = 0;
    do {
        uint32_t d = v % base;
        tmp[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
        v /= base;
    } while (v);
    for (uint32_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

} // namespace

uint32_t fmt_vformat(char *dst, uint32_t cap, const char *fmt, va_list ap) {
    Out o{dst, cap, 0};
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') { o.put(*p); continue; }
        ++p;
        bool left = false;
        char pad = ' ';
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') pad = '0';
            else break;
        }
        uint32_t width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + uint32_t(*p++ - '0');
        bool is_long = false;
        // va_arg must read the type that was passed, and long can be wider than int; the value is
        // then cut to 32 bits.
        while (*p == 'l') { is_long = true; ++p; }
        char buf[12];
        switch (*p) {
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (!s) s = "";
            emit(o, s, str_len(s), width, left, ' ', false);
            break;
        }
        case 'c': {
            char c = char(va_arg(ap, int));
            emit(o, &c, 1, width, left, ' ', false);
            break;
        }
        case 'u':
        case 'x': {
            uint32_t v = is_long ? uint32_t(va_arg(ap, unsigned long)) : va_arg(ap, unsigned);
            uint32_t n = digits(buf, v, *p == 'x' ? 16 : 10);
            emit(o, buf, n, width, left, pad, false);
            break;
        }
        case 'd': {
            int32_t v = is_long ? int32_t(va_arg(ap, long)) : va_arg(ap, int);
            bool neg = v < 0;
            // Negated as unsigned, because -2147483648 has no positive int32_t.
            uint32_t mag = neg ? 0u - uint32_t(v) : uint32_t(v);
            uint32_t n = digits(buf, mag, 10);
            emit(o, buf, n, width, left, pad, neg);
            break;
        }
        case '%': o.put('%'); break;
        // Steps back so that the loop's ++p lands on the NUL again instead of passing it.
        case 0: --p; break;               // a lone '%' at the end
        default: o.put('%'); o.put(*p); break;
        }
    }
    if (cap) dst[o.len < cap ? o.len : cap - 1] = 0;
    return o.len < cap ? o.len : cap - 1;
}

uint32_t fmt_format(char *dst, uint32_t cap, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    uint32_t n = fmt_vformat(dst, cap, fmt, ap);
    va_end(ap);
    return n;
}
