// Reading a Screen: rows as text, as code page 437, as colours; searching.
#include "harness.h"

#include <cstdio>

namespace harness {

namespace {

// Turns a grid of cells into strings and colour digits, and searches it for text; nothing here
// changes the Screen. The row readers stop at the width given by used_width, so their trailing
// blanks are cut at the same column, and text and dump are built from row_text. Single cells are
// reached through the bounds-checked at, so a bad row or column throws instead of reading past the
// vector.
bool is_blank(uint32_t ch) { return ch == 0 || ch == ' '; }

// Number of cells of row r up to its last non-blank one.
int used_width(const Screen& s, int r) {
    // Only the character counts: a blank cell with a coloured background is cut too, and a blank
    // row gives 0.
    int n = s.cols;
    while (n > 0 && is_blank(s.at(r, n - 1).ch)) --n;
    return n;
}

// The lead byte gives the number of continuation bytes, and each of those adds six bits: C3 A9
// becomes (3 << 6) | 0x29 = 0xE9. A sequence cut off by the end of the input yields what was
// gathered so far.
std::vector<uint32_t> decode_utf8(std::string_view in) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < in.size();) {
        uint8_t b = uint8_t(in[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        ++i;
        for (int k = 0; k < extra && i < in.size(); ++k, ++i) cp = (cp << 6) | (uint8_t(in[i]) & 0x3F);
        out.push_back(cp);
    }
    return out;
}

}  // namespace

const Cell& Screen::at(int r, int c) const {
    if (r < 0 || r >= rows || c < 0 || c >= cols)
        throw std::out_of_range("cell " + std::to_string(r) + "," + std::to_string(c) + " is outside the screen");
    // Row-major index: row 2, column 5 of an 80-column screen is cell 165.
    return cells[size_t(r) * size_t(cols) + size_t(c)];
}

std::string Screen::row_text(int r) const {
    std::string out;
    int n = used_width(*this, r);
    for (int c = 0; c < n; ++c) {
        const Cell &cell = at(r, c);
        if (cell.width == 0) continue;
        out += utf8_encode(cell.ch == 0 ? ' ' : cell.ch);
        for (char32_t m : cell.marks) out += utf8_encode(m);
    }
    return out;
}

std::string Screen::row_cp437(int r) const {
    std::string out;
    int n = used_width(*this, r);
    for (int c = 0; c < n; ++c) {
        uint32_t ch = at(r, c).ch;
        int b = ch == 0 ? ' ' : unicode_to_cp437(ch);
        out += char(b < 0 ? '?' : b);
    }
    return out;
}

std::string Screen::row_attrs(int r) const {
    std::string out;
    int n = used_width(*this, r);
    for (int c = 0; c < n; ++c) {
        int d = dos_colour(at(r, c));
        // The lookup needs a colour of 0 to 15; 12 gives 'C'.
        out += d < 0 ? '-' : "0123456789ABCDEF"[d];
    }
    return out;
}

std::string Screen::text() const {
    int last = rows;
    while (last > 0 && used_width(*this, last - 1) == 0) --last;
    std::string out;
    for (int r = 0; r < last; ++r) {
        if (r) out += '\n';
        out += row_text(r);
    }
    return out;
}

Pos Screen::find(std::string_view utf8) const {
    std::vector<uint32_t> want = decode_utf8(utf8);
    if (want.empty()) return {0, 0};
    int w = int(want.size());
    for (int r = 0; r < rows; ++r) {
        // A match must fit in one row, so text that wraps at the right edge is not found.
        for (int c = 0; c + w <= cols; ++c) {
            int k = 0;
            while (k < w) {
                uint32_t ch = at(r, c + k).ch;
                // A never-written cell equals a space, so a match does not depend on whether the
                // program printed a gap or moved the cursor over it.
                if ((ch == 0 ? ' ' : ch) != want[size_t(k)]) break;
                ++k;
            }
            if (k == w) return {r, c};
        }
    }
    return {};
}

bool Screen::empty() const {
    for (const Cell& c : cells)
        if (!is_blank(c.ch)) return false;
    return true;
}

std::string Screen::dump() const {
    std::string out = "screen " + std::to_string(rows) + "x" + std::to_string(cols) + ", cursor at row " +
                      std::to_string(cur_row) + " col " + std::to_string(cur_col) +
                      (cursor_visible ? "" : " (hidden)") + "\n";
    for (int r = 0; r < rows; ++r) {
        char num[16];
        snprintf(num, sizeof num, "%2d|", r);
        out += num;
        out += row_text(r);
        out += '\n';
    }
    return out;
}

}  // namespace harness
