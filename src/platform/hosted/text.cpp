// UTF-8 text as a terminal is to show it (text.h).
#include "platform/hosted/text.h"

namespace hosted {

namespace {

struct CodeRange {
    uint32_t first, last;
};

#include "platform/hosted/text_widths.inc"

template <uint32_t N> bool in(const CodeRange (&table)[N], uint32_t c) {
    uint32_t lo = 0, hi = N;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (c < table[mid].first) hi = mid;
        else if (c > table[mid].last) lo = mid + 1;
        else return true;
    }
    return false;
}

// Characters that a terminal acts on, or that reorder the rest of the line
// on one that lays text out in both directions.
bool unsafe(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

TextChar text_char(const char *s, uint32_t n) {
    const TextChar bad = {1, 0, 1, true};
    uint8_t b = uint8_t(s[0]);
    uint32_t len, code;
    if (b < 0x80) { len = 1; code = b; }
    else if (b >= 0xC2 && b < 0xE0) { len = 2; code = b & 0x1Fu; }
    else if (b >= 0xE0 && b < 0xF0) { len = 3; code = b & 0x0Fu; }
    else if (b >= 0xF0 && b < 0xF5) { len = 4; code = b & 0x07u; }
    else return bad;
    if (len > n) return bad;
    for (uint32_t i = 1; i < len; ++i) {
        uint8_t k = uint8_t(s[i]);
        if ((k & 0xC0) != 0x80) return bad;
        code = code << 6 | (k & 0x3Fu);
    }
    // Overlong forms, surrogates, past U+10FFFF.
    if ((len == 3 && code < 0x800) || (len == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code < 0xE000))
        return bad;
    if (unsafe(code)) return {len, code, 1, true};
    uint8_t columns = in(zero_width, code) ? 0 : in(double_width, code) ? 2 : 1;
    return {len, code, columns, false};
}

} // namespace hosted
