/*
 * Prints the start-up banner from the top down: the maker's logo between two double rules with
 * notices at its right, then the system figures and a hint naming the two help switches. An
 * attribute stays in force until the next one is set, so the order of the writes decides the
 * colours. pad_to() lines up the notices, and path_name_part() supplies the program's name when
 * the caller passes none.
 */
#include "screens/screens.h"
#include "base/console.h"
#include "base/text.h"
#include "contract/platform.h"

// Q.W.S. drawn five rows high: strokes in full blocks (219), each stroke with a
// light shade (176) at its left as a shadow, the points (220) on the fifth row.
const char *const maker_logo[5] = {
    " \xB0\xDB\xDB\xDB     \xB0\xDB    \xB0\xDB    \xB0\xDB\xDB\xDB",
    "\xB0\xDB   \xB0\xDB   \xB0\xDB    \xB0\xDB   \xB0\xDB   ",
    "\xB0\xDB   \xB0\xDB   \xB0\xDB \xB0\xDB \xB0\xDB    \xB0\xDB\xDB ",
    "\xB0\xDB \xB0\xDB\xB0\xDB   \xB0\xDB\xB0\xDB\xB0\xDB\xB0\xDB      \xB0\xDB",
    " \xB0\xDB\xDB\xDB\xDB\xDB\xDC   \xB0\xDB  \xB0\xDB \xDC  \xB0\xDB\xDB\xDB  \xDC",
};

static void rule(char c, int n) {
    for (int i = 0; i < n; ++i) con_putc(c);
}

// Writes s, then blanks up to column col, counting from the row's start.
static void pad_to(const char *s, unsigned col) {
    con_write(s);
    for (unsigned n = str_len(s); n < col; ++n) con_putc(' ');
}

void path_name_part(const char *path, char *out, unsigned cap) {
    const char *start = path_last_part(path);
    unsigned n = 0;
    // Stops at the first point, so ZORAX.EXE gives ZORAX; the + 1 keeps room for the closing zero,
    // which needs a cap of at least 1.
    while (start[n] && start[n] != '.' && n + 1 < cap) { out[n] = start[n]; ++n; }
    out[n] = 0;
}

void banner(const char *argv0, const char *hint_name) {
    con_set_attr(ATTR_CYAN);
    con_write("\r\n");
    rule('\xCD', 78);
    con_write("\r\n");
    // Start columns of the notices, counted from 0. The blank before the logo takes one, hence the
    // - 1: row 0 is padded to 32 and its notice starts at 33.
    static const unsigned cols[5] = {33, 44, 30, 39, 41};
    for (int row = 0; row < 5; ++row) {
        con_putc(' ');
        pad_to(maker_logo[row], cols[row] - 1);
        switch (row) {
        case 0:
            con_write("(C) Copyright 2026 ");
            con_set_attr(ATTR_LCYAN);
            con_write("Quill Wend Studio\r\n");
            // The next logo row is drawn in this attribute.
            con_set_attr(ATTR_CYAN);
            break;
        case 1: con_write("ZORAX Spec 2 Step 51\r\n"); break;
        case 2: rule('\xC4', 47); con_write("\r\n"); break;
        case 3: con_write("Fast file compressor and packer\r\n"); break;
        case 4: con_write("(Intended to be the fastest)\r\n"); break;
        }
    }
    con_set_attr(ATTR_CYAN);
    rule('\xCD', 78);
    con_write("\r\nPublic Domain Version ");
    SysFigures sys;
    sys_figures(&sys);
    con_set_attr(ATTR_GREY);
    cprintf("[%s v%u.%02u; %uK/%uK]", sys.os, sys.major, sys.minor, sys.total_k, sys.free_k);
    char part[13];
    path_name_part(argv0, part, sizeof part);
    const char *name = hint_name ? hint_name : part;
    con_set_attr(ATTR_LCYAN);
    cprintf("\r\nType %s %s if you need help and %s %s for internal information.\r\n", name,
            plat_switch_word(1), name, plat_switch_word(2));
}
