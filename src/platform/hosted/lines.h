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
// longer than this goes on in pieces).
struct Line {
    char text[1024];
    uint8_t attr[sizeof text];
    unsigned len = 0;
    // The first n columns in UTF-8 or ASCII, into out (room for 3 bytes a
    // column); returns the length.
    unsigned plain(unsigned n, bool utf8, char *out) const;
    // The length without trailing blanks.
    unsigned trimmed() const;
    // Blanks in grey from the line's end up to column to.
    void pad(unsigned to);
    // Keeps the answer to the question that the line asks, with the cursor at
    // column col: a printable key c after a blank, in attribute a; any other
    // key adds nothing.
    void answer(unsigned col, uint8_t c, uint8_t a);
};

// Feeds one byte of the screen's text in attribute a, with the cursor at
// column col: CR returns to column 0,
// LF and a line that outgrows the buffer call done (which sends line and
// empties it: len = 0), BS steps back, BEL is dropped, anything else is
// painted at the cursor. After LF the next line starts in the same column,
// as on the screen.
void line_byte(Line &line, unsigned &col, uint8_t c, uint8_t a, void (*done)());

} // namespace hosted
