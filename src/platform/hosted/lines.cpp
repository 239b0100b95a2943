// Plain lines of the screen's text (lines.h).
#include "platform/hosted/lines.h"

#include <cstring>

namespace hosted {

namespace {

const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code page 437's glyphs for the control bytes 0..31 (127 is U+2302).
const uint16_t cp437_low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// The nearest ASCII character of each glyph 0x80..0xFF: letters without
// their accents, box rules as + - |, shades and blocks as blank, : and #,
// half blocks as _ | ^.
const char ascii_high[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--?" "?!<>"   // A0
    " :#|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#_||^"   // D0
    "aBGpSsutFOOd8fen"   // E0
    "=+><||/~o..vn2* ";  // F0
static_assert(sizeof ascii_high == 129);

char ascii_for(uint8_t c) {
    if (c == 0) return ' ';
    if (c < 0x20 || c == 0x7F) return '?';   // a control byte: never sent as it is
    if (c < 0x80) return char(c);
    return ascii_high[c - 0x80];
}

} // namespace

unsigned cp437_glyph(uint8_t c, bool utf8, char *out) {
    if (!utf8) {
        out[0] = ascii_for(c);
        return 1;
    }
    if (c >= 0x20 && c < 0x7F) {
        out[0] = char(c);
        return 1;
    }
    uint16_t u = c < 0x20 ? cp437_low[c] : c == 0x7F ? 0x2302 : cp437_high[c - 0x80];
    if (u < 0x80) {
        out[0] = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (u >> 12));
    out[1] = char(0x80 | ((u >> 6) & 0x3F));
    out[2] = char(0x80 | (u & 0x3F));
    return 3;
}

unsigned Line::column(unsigned i, bool utf8, char *out) const {
    uint8_t g = glyph_len[i];
    if (g == WIDE_RIGHT) return 0;
    if (g == 0) return cp437_glyph(uint8_t(text[i]), utf8, out);
    for (unsigned k = 0; k < g; ++k) out[k] = glyph[i][k];
    return g;
}

unsigned Line::plain(unsigned n, bool utf8, char *out) const {
    unsigned used = 0;
    for (unsigned i = 0; i < n; ++i) used += column(i, utf8, out + used);
    return used;
}

unsigned Line::trimmed() const {
    unsigned n = len;
    while (n && text[n - 1] == ' ' && glyph_len[n - 1] == 0) --n;
    return n;
}

void Line::put(unsigned i, char c, uint8_t a) {
    if (i < len && glyph_len[i] == WIDE_RIGHT) put(i - 1, ' ', attr[i - 1]);
    else if (i + 1 < len && glyph_len[i + 1] == WIDE_RIGHT) {
        glyph_len[i + 1] = 0;
        text[i + 1] = ' ';
    }
    text[i] = c;
    attr[i] = a;
    glyph_len[i] = 0;
}

void Line::pad(unsigned to) {
    while (len < to && len < sizeof text) {
        attr[len] = 7;
        glyph_len[len] = 0;
        text[len++] = ' ';
    }
}

void Line::answer(unsigned col, uint8_t c, uint8_t a) {
    if (c <= 32 || c >= 127) return;
    pad(col);
    if (len + 2 > sizeof text) return;
    len += 2;
    put(len - 2, ' ', a);
    put(len - 1, char(c), a);
}

namespace {

// The line has room for columns more from col on; a full line goes out first.
void make_room(Line &line, unsigned &col, unsigned columns, void (*done)()) {
    if (col + columns <= sizeof line.text) return;
    unsigned keep = col;
    done();
    col = keep >= sizeof line.text ? keep - unsigned(sizeof line.text) : 0;
}

} // namespace

void line_byte(Line &line, unsigned &col, uint8_t c, uint8_t a, void (*done)()) {
    switch (c) {
    case 13: col = 0; return;
    case 10: {
        unsigned keep = col;
        done();
        line.pad(keep);
        return;
    }
    case 8:
        if (col > 0) --col;
        return;
    case 7: return;
    default:
        make_room(line, col, 1, done);
        line.pad(col + 1);
        line.put(col++, char(c), a);
    }
}

void line_bytes(Line &line, unsigned &col, const char *s, unsigned n, uint8_t a, void (*done)()) {
    unsigned i = 0;
    while (i < n) {
        // The run of painted bytes from i that fits the line from col on.
        unsigned room = col < sizeof line.text ? unsigned(sizeof line.text) - col : 0;
        unsigned last = n - i < room ? n : i + room, end = i;
        while (end < last && uint8_t(s[end]) >= 32 && s[end] != 127) ++end;
        if (end - i < 2) {
            line_byte(line, col, uint8_t(s[i++]), a, done);
            continue;
        }
        // As line_byte would leave it byte by byte: the columns up to the
        // run's end exist, the run's first and last bytes mend a wide
        // character they cut, and the bytes between simply take their
        // columns.
        unsigned k = end - i;
        line.pad(col + k);
        line.put(col, s[i], a);
        if (k > 2) {
            memcpy(line.text + col + 1, s + i + 1, k - 2);
            memset(line.attr + col + 1, a, k - 2);
            memset(line.glyph_len + col + 1, 0, k - 2);
        }
        // The half that the byte before would have blanked.
        if (k > 2 && line.glyph_len[col + k - 1] == Line::WIDE_RIGHT) {
            line.glyph_len[col + k - 1] = 0;
            line.text[col + k - 1] = ' ';
        }
        line.put(col + k - 1, s[end - 1], a);
        col += k;
        i = end;
    }
}

void line_char(Line &line, unsigned &col, const char *g, unsigned n, unsigned columns, uint8_t a, void (*done)()) {
    if (columns == 0) {
        // The mark joins the column before the cursor (the left half, where
        // that is a wide character's right one).
        if (col == 0 || col > line.len) return;
        unsigned i = col - 1;
        if (line.glyph_len[i] == Line::WIDE_RIGHT) --i;
        uint8_t have = line.glyph_len[i];
        if (have == 0) {
            uint8_t base = uint8_t(line.text[i]);
            if (base < 0x20 || base > 0x7E) return;   // only plain letters take a mark
            line.glyph[i][0] = char(base);
            have = 1;
        }
        if (have + n > Line::GLYPH_BYTES) return;
        for (unsigned k = 0; k < n; ++k) line.glyph[i][have + k] = g[k];
        line.glyph_len[i] = uint8_t(have + n);
        line.text[i] = '?';
        return;
    }
    make_room(line, col, columns, done);
    line.pad(col + columns);
    line.put(col, '?', a);
    if (n > Line::GLYPH_BYTES) n = Line::GLYPH_BYTES;
    for (unsigned k = 0; k < n; ++k) line.glyph[col][k] = g[k];
    line.glyph_len[col] = uint8_t(n);
    if (columns == 2) {
        line.put(col + 1, '?', a);
        line.glyph_len[col + 1] = Line::WIDE_RIGHT;
    }
    col += columns;
}

} // namespace hosted
