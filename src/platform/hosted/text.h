// UTF-8 text (a path from the names table) as a terminal is to show it:
// the hosted consoles decode it here, one character at a time, and give
// each the columns a terminal gives it. Shared by the POSIX and Windows
// builds, so that a table's columns line up alike on both.
#pragma once
#include <stdint.h>

namespace hosted {

// One character of UTF-8 text.
struct TextChar {
    uint32_t len;       // bytes of the text it takes: 1 to 4
    uint32_t code;      // its code point; meaningless when substitute
    uint8_t columns;    // 0 (a combining mark, a zero-width character), 1 or 2
    // To be shown as '?' in one column: a byte that starts no valid
    // sequence (an overlong form, a surrogate, a code past U+10FFFF, a cut
    // sequence, a stray continuation byte: each of its bytes on its own), a
    // control character (C0, DEL, C1), a line or paragraph separator, or a
    // character that changes the direction of what follows. Nothing that
    // passes is one a terminal acts on.
    bool substitute;
};

// The character at the start of s (n >= 1 bytes).
TextChar text_char(const char *s, uint32_t n);

} // namespace hosted
