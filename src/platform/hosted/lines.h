// The screen's text as plain lines, shared by the hosted consoles for a
// standard output that is a pipe or a file: code page 437 glyphs in UTF-8 (or
// ASCII substitutes), and the line that the control bytes build, each line
// handed on once, in the form it has when its line feed comes (a progress
// line rewritten after CR shows only as its closing line).
#pragma once
#include <stdint.h>

namespace hosted {

// One painted code page 437 byte in a terminal's form, into out (room for 3
// bytes): its UTF-8 glyph when utf8 (a control byte as the glyph code page
// 437 draws for it), else the nearest ASCII character (a control byte as
// '?'). Never a control byte. Returns the length.
unsigned cp437_glyph(uint8_t c, bool utf8, char *out);

// The line being built, one code page 437 byte and attribute a column (a line
// longer than this goes on in pieces), or a column painted from UTF-8 text
// (line_char).
struct Line {
    static constexpr unsigned GLYPH_BYTES = 12;   // a character and the marks on it
    static constexpr uint8_t WIDE_RIGHT = 0xFF;
    char text[1024];
    uint8_t attr[sizeof text];
    // 0: the column is text's code page 437 byte; WIDE_RIGHT: it is the right
    // half of the wide character in the column before; else the length of
    // the column's glyph (text then holds '?').
    uint8_t glyph_len[sizeof text];
    char glyph[sizeof text][GLYPH_BYTES];
    unsigned len = 0;
    // The first n columns in UTF-8 or ASCII, into out (room for 3 bytes a
    // column, GLYPH_BYTES for one painted from text); returns the length.
    unsigned plain(unsigned n, bool utf8, char *out) const;
    // The column's bytes in UTF-8 or ASCII, into out (as plain); none for
    // the right half of a wide character.
    unsigned column(unsigned i, bool utf8, char *out) const;
    // The length without trailing blanks.
    unsigned trimmed() const;
    // Blanks in grey from the line's end up to column to.
    void pad(unsigned to);
    // Keeps the answer to the question that the line asks, with the cursor at
    // column col: a printable key c after a blank, in attribute a; any other
    // key adds nothing.
    void answer(unsigned col, uint8_t c, uint8_t a);
    // Column i (below len) holds the code page 437 byte c in attribute a; a
    // wide character it was half of leaves a blank in its other half.
    void put(unsigned i, char c, uint8_t a);
};

// Feeds one byte of the screen's text in attribute a, with the cursor at
// column col: CR returns to column 0,
// LF and a line that outgrows the buffer call done (which sends line and
// empties it: len = 0), BS steps back, BEL is dropped, anything else is
// painted at the cursor. After LF the next line starts in the same column,
// as on the screen.
void line_byte(Line &line, unsigned &col, uint8_t c, uint8_t a, void (*done)());

// Feeds n bytes as line_byte does one after another, in one step for each
// run of bytes that are painted (no control byte among them): the progress
// lines of many small files pass through here, a few dozen bytes each.
void line_bytes(Line &line, unsigned &col, const char *s, unsigned n, uint8_t a, void (*done)());

// Paints one character of UTF-8 text, its n bytes at g (never a control),
// in attribute a at column col, over the given columns: 1 or 2 (a wide
// character, which the buffer's end never splits), or 0: a mark that joins
// the character before (dropped where there is none, or where the glyph
// has no room for it).
void line_char(Line &line, unsigned &col, const char *g, unsigned n, unsigned columns, uint8_t a, void (*done)());

} // namespace hosted
