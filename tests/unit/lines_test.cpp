// The stream's line builder: feeding a string at once paints the same line,
// leaves the cursor in the same column and hands on the same finished lines
// as feeding it byte by byte, over lines that already hold wide characters,
// marks and glyphs, near the buffer's end and across its edge.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "platform/hosted/lines.h"

namespace {

using hosted::Line;

// The lines handed on by the line being fed, in the form they had.
Line *feeding = nullptr;
std::vector<std::string> *handed = nullptr;

std::string state_of(const Line &l, unsigned col) {
    std::string s = std::to_string(col) + "|" + std::to_string(l.len) + "|";
    for (unsigned i = 0; i < l.len; ++i) {
        s += l.text[i];
        s += char(l.attr[i]);
        s += char(l.glyph_len[i]);
        if (l.glyph_len[i] && l.glyph_len[i] != Line::WIDE_RIGHT) s.append(l.glyph[i], l.glyph_len[i]);
    }
    return s;
}

void hand_on() {
    handed->push_back(state_of(*feeding, 0));
    feeding->len = 0;
}

// A line with something of everything on it, from the seed.
void scribble(Line &l, unsigned &col, std::mt19937 &rng) {
    for (int steps = int(rng() % 40); steps--;) {
        switch (rng() % 5) {
        case 0: col = rng() % (sizeof l.text + 8); break;   // a cursor anywhere, past the end too
        case 1: hosted::line_char(l, col, "\xe4\xb8\x80", 3, 2, uint8_t(rng() % 16), hand_on); break;
        case 2: hosted::line_char(l, col, "\xcc\x81", 2, 0, uint8_t(rng() % 16), hand_on); break;
        case 3: hosted::line_char(l, col, "\xc3\xa9", 2, 1, uint8_t(rng() % 16), hand_on); break;
        default: hosted::line_byte(l, col, uint8_t('a' + rng() % 26), uint8_t(rng() % 16), hand_on);
        }
    }
}

TEST(StreamLines, StringAtOnceEqualsByteByByte) {
    std::mt19937 rng(20270104);
    const char specials[] = {13, 10, 8, 7, 127, 31, char(0xB3), char(0xC4), ' '};
    for (int round = 0; round < 3000; ++round) {
        static Line a, b;
        a = Line{};
        unsigned col_a = 0;
        std::vector<std::string> out_a, out_b;
        feeding = &a;
        handed = &out_a;
        scribble(a, col_a, rng);
        out_a.clear();
        b = a;
        unsigned col_b = col_a;
        std::string s;
        for (int n = int(rng() % 90); n--;)
            s += rng() % 4 ? char('A' + rng() % 58) : specials[rng() % sizeof specials];
        if (round % 7 == 0) s.append(rng() % 1100, 'x');   // across the buffer's edge
        uint8_t attr = uint8_t(rng() % 16);
        for (char c : s) hosted::line_byte(a, col_a, uint8_t(c), attr, hand_on);
        feeding = &b;
        handed = &out_b;
        hosted::line_bytes(b, col_b, s.data(), unsigned(s.size()), attr, hand_on);
        ASSERT_EQ(state_of(a, col_a), state_of(b, col_b)) << "round " << round;
        ASSERT_EQ(out_a, out_b) << "round " << round;
    }
}

} // namespace
