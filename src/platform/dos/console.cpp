// DOS console: BIOS video (INT 10h) at the cursor of the active page, keys
// from the BIOS keyboard (INT 16h). The cursor is kept here, so that control
// bytes are interpreted by this layer and never reach the screen.
#include "contract/platform.h"
#include "platform/dos/dos.h"

namespace {

uint8_t cols = 80, rows = 25;
uint8_t page = 0;
uint8_t row = 0, col = 0;
uint8_t attr = 7;
uint16_t start_shape = 0x0607;
bool shape_changed = false;

void video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    DosRegs r = dos::regs(ax);
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    dos_int10(&r);
}

// Where the BIOS cursor is; moved only when a byte is painted elsewhere and
// at the end of each write, so a character costs two BIOS calls.
uint8_t bios_row = 0xFF, bios_col = 0xFF;

void sync_cursor() {
    if (bios_row == row && bios_col == col) return;
    video(0x0200, uint16_t(page << 8), 0, uint16_t((row << 8) | col));
    bios_row = row;
    bios_col = col;
}

void scroll_up() {
    video(0x0601, 0x0700, 0, uint16_t(((rows - 1) << 8) | (cols - 1)));
}

void line_down() {
    if (row + 1 < rows) ++row;
    else scroll_up();
}

void put_byte(uint8_t c) {
    switch (c) {
    case 13: col = 0; break;
    case 10: line_down(); break;
    case 8:
        if (col > 0) --col;
        break;
    case 7: video(0x0E07, uint16_t(page << 8), 0, 0); break;
    default:
        sync_cursor();
        video(uint16_t(0x0900 | c), uint16_t((page << 8) | attr), 1, 0);
        if (++col >= cols) {
            col = 0;
            line_down();
        }
    }
}

} // namespace

void dos::console_start() {
    uint8_t c = peek8(0x40, 0x4A);
    if (c >= 40) cols = c;
    uint8_t r = peek8(0x40, 0x84);      // last row, on EGA and later
    if (r >= 24 && r < 60) rows = uint8_t(r + 1);
    page = peek8(0x40, 0x62);
    DosRegs q = regs(0x0300);
    q.bx = uint16_t(page << 8);
    dos_int10(&q);
    row = uint8_t(q.dx >> 8);
    col = uint8_t(q.dx);
    if (row >= rows) row = uint8_t(rows - 1);
    if (col >= cols) col = 0;
    start_shape = q.cx;
    bios_row = row;
    bios_col = col;
}

void dos::console_restore() {
    if (shape_changed) video(0x0100, 0, start_shape, 0);
}

void con_set_attr(uint8_t a) { attr = a & 15; }

void con_write_n(const char *s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) put_byte(uint8_t(s[i]));
    sync_cursor();
}

void con_write(const char *s) {
    while (*s) put_byte(uint8_t(*s++));
    sync_cursor();
}

void con_putc(char c) {
    put_byte(uint8_t(c));
    sync_cursor();
}

// The DOS build keeps no names table, so no UTF-8 text comes here: what does
// is painted byte for byte, a control byte as '?'.
void con_write_text(const char *s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = uint8_t(s[i]);
        put_byte(b < 32 || b == 127 ? uint8_t('?') : b);
    }
    sync_cursor();
}

uint32_t con_text_columns(const char *, uint32_t n) { return n; }

void con_clear() {
    video(0x0600, uint16_t(attr << 8), 0, uint16_t(((rows - 1) << 8) | (cols - 1)));
    row = col = 0;
    sync_cursor();
}

void con_cursor(uint8_t shape) {
    uint16_t normal = start_shape;
    if (normal & 0x2000) normal = 0x0607;   // it came hidden: use the usual one
    video(0x0100, 0, shape ? normal : 0x2000, 0);
    shape_changed = true;
}

uint8_t con_key() {
    DosRegs r = dos::regs(0x0000);
    dos_int16(&r);
    uint8_t c = uint8_t(r.ax);
    // Grey keys of the enhanced keyboard come with E0h as their character.
    if (c == 0xE0 && (r.ax >> 8) != 0) c = 0;
    return c;
}
