// UTF-8 names on the POSIX console, as a terminal shows them: each character
// in its own cells (a combining mark on the letter before, a wide character
// over two), a '?' for each byte of no valid sequence and for each control
// character, nothing that a terminal acts on in what is sent, and the view's
// columns lined up in cells. The names are drawn, seeded, from pieces whose
// cells are known.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace harness;
namespace fs = std::filesystem;

namespace {

// One cell as the terminal is to show it: its characters (a letter and the
// marks on it) and its width.
struct Want {
    std::u32string chars;
    int width;
};

struct Piece {
    std::string bytes;
    std::vector<Want> cells;
};

std::vector<Want> subs(int n) { return std::vector<Want>(size_t(n), Want{U"?", 1}); }

// Followed by any piece, none of these forms a valid sequence with the next:
// no piece starts with a continuation byte.
const std::vector<Piece> &pieces() {
    static const std::vector<Piece> all = {
        {"a", {{U"a", 1}}}, {"Z", {{U"Z", 1}}}, {"7", {{U"7", 1}}}, {"_", {{U"_", 1}}}, {".", {{U".", 1}}},
        {"\u00e9", {{U"\u00e9", 1}}}, {"\u00c5", {{U"\u00c5", 1}}}, {"\u00df", {{U"\u00df", 1}}},
        {"e\u0301", {{U"e\u0301", 1}}}, {"n\u0303", {{U"n\u0303", 1}}}, {"o\u0308\u0304", {{U"o\u0308\u0304", 1}}},
        {"\u6f22", {{U"\u6f22", 2}}}, {"\u5b57", {{U"\u5b57", 2}}}, {"\ud55c", {{U"\ud55c", 2}}},
        {"\uff21", {{U"\uff21", 2}}}, {"\u3042", {{U"\u3042", 2}}},
        // Bytes of no valid sequence: a stray byte, an overlong form, a
        // surrogate, past U+10FFFF, a cut sequence.
        {"\xff", subs(1)}, {"\xfe", subs(1)}, {"\xc0\xaf", subs(2)}, {"\xed\xa0\x80", subs(3)},
        {"\xf4\x90\x80\x80", subs(4)}, {"\xe6\xbc", subs(2)},
        // C1 controls (CSI, NEL) and a direction override.
        {"\xc2\x9b", subs(1)}, {"\xc2\x85", subs(1)}, {"\u202e", subs(1)},
    };
    return all;
}

// C0 controls and DEL, which a file name may hold as well.
const std::vector<Piece> &controls() {
    static const std::vector<Piece> all = {
        {"\x1b[2J", {{U"?", 1}, {U"[", 1}, {U"2", 1}, {U"J", 1}}},
        {"\x1b[6n", {{U"?", 1}, {U"[", 1}, {U"6", 1}, {U"n", 1}}},
        {"\x1b]0;T\x07", {{U"?", 1}, {U"]", 1}, {U"0", 1}, {U";", 1}, {U"T", 1}, {U"?", 1}}},
        {"\b", subs(1)}, {"\r", subs(1)}, {"\n", subs(1)}, {"\x7f", subs(1)},
    };
    return all;
}

struct Name {
    std::string bytes;
    std::vector<Want> cells;
    int columns() const {
        int n = 0;
        for (const Want &w : cells) n += w.width;
        return n;
    }
};

// count distinct names of 1 to most pieces; with_controls also draws C0
// controls.
std::vector<Name> draw(unsigned seed, size_t count, int most, bool with_controls) {
    std::mt19937 rng(seed);
    std::vector<const Piece *> from;
    for (const Piece &p : pieces()) from.push_back(&p);
    if (with_controls)
        for (const Piece &p : controls()) from.push_back(&p);
    std::vector<Name> out;
    std::set<std::string> seen;
    while (out.size() < count) {
        Name n;
        int k = 1 + int(rng() % unsigned(most));
        for (int i = 0; i < k; ++i) {
            const Piece &p = *from[rng() % from.size()];
            n.bytes += p.bytes;
            n.cells.insert(n.cells.end(), p.cells.begin(), p.cells.end());
        }
        if (seen.insert(n.bytes).second) out.push_back(n);
    }
    return out;
}

std::string utf8(const std::u32string &s) {
    std::string out;
    for (char32_t c : s) out += utf8_encode(c);
    return out;
}

std::string shown_bytes(const Name &n) {
    std::string out;
    for (const Want &w : n.cells) out += utf8(w.chars);
    return out;
}

std::string hex(const std::string &bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) { out += d[c >> 4]; out += d[c & 15]; }
    return out;
}

std::string printable(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') out += char(c);
        else { out += "\\x"; out += "0123456789abcdef"[c >> 4]; out += "0123456789abcdef"[c & 15]; }
    }
    return out;
}

// The cells of row from column col hold the name's cells.
void expect_cells(const Screen &s, int row, int col, const Name &n) {
    for (const Want &w : n.cells) {
        const Cell &c = s.at(row, col);
        EXPECT_EQ(std::u32string(1, char32_t(c.ch)) + c.marks, w.chars)
            << printable(n.bytes) << " at column " << col << "\n" << s.dump();
        EXPECT_EQ(c.width, w.width) << printable(n.bytes) << " at column " << col;
        col += w.width;
    }
}

// Only the console's own sequences reach the terminal: no control byte but
// CR, LF and an ESC that starts one of them, no byte of an invalid UTF-8
// sequence, no C1 control, no direction override.
void expect_clean(const std::string &t) {
    static const char *const own[] = {"\x1b[?7l", "\x1b[?7h", "\x1b[?25h", "\x1b[?25l", "\x1b[0m", "\x1b" "D"};
    for (size_t i = 0; i < t.size();) {
        unsigned char b = static_cast<unsigned char>(t[i]);
        if (b == 0x1b) {
            size_t len = 0;
            for (const char *seq : own)
                if (t.compare(i, strlen(seq), seq) == 0) len = strlen(seq);
            if (!len && t.compare(i, 4, "\x1b[0;") == 0) {
                size_t j = i + 4;
                while (j < t.size() && isdigit(static_cast<unsigned char>(t[j]))) ++j;
                if (j > i + 4 && j < t.size() && t[j] == 'm') len = j + 1 - i;
            }
            ASSERT_NE(len, 0u) << "a sequence of the text's: " << printable(t.substr(i, 12));
            i += len;
            continue;
        }
        if (b < 0x80) {
            ASSERT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << "control byte " << int(b) << " at " << i;
            ++i;
            continue;
        }
        int len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
        ASSERT_TRUE(len && i + size_t(len) <= t.size()) << "invalid UTF-8 at " << i << ": " << printable(t.substr(i, 8));
        uint32_t cp = b & (0x7f >> len);
        for (int k = 1; k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(t[i + size_t(k)]);
            ASSERT_EQ(c & 0xc0, 0x80) << "invalid UTF-8 at " << i;
            cp = cp << 6 | (c & 0x3f);
        }
        ASSERT_FALSE(cp < 0xa0 || (cp >= 0x202a && cp <= 0x202e)) << "U+" << std::hex << cp << " at " << std::dec << i;
        i += size_t(len);
    }
}

RunResult probe(const std::vector<std::string> &steps, const RunOptions &o) {
    std::vector<std::string> argv = {CONSOLE_PROBE};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return run_in_terminal(argv, o);
}

const unsigned SEED = 22;

// Each name between bars, then the columns the console counts for it.
TEST(Text, NamesShowAsTheirCellsAndNothingElseReachesTheTerminal) {
    std::vector<Name> names = draw(SEED, 40, 6, true);
    std::vector<std::string> steps;
    for (const Name &n : names) {
        steps.push_back("hex:7C");
        steps.push_back("text:" + hex(n.bytes));
        steps.push_back("hex:7C20");
        steps.push_back("columns:" + hex(n.bytes));
    }
    RunOptions o;
    o.rows = int(names.size()) + 2;
    RunResult r = probe(steps, o);
    ASSERT_EQ(r.exit_code, 0);
    for (size_t i = 0; i < names.size(); ++i) {
        const Name &n = names[i];
        int row = int(i), w = n.columns();
        EXPECT_EQ(r.screen.at(row, 0).ch, U'|');
        expect_cells(r.screen, row, 1, n);
        EXPECT_EQ(r.screen.at(row, 1 + w).ch, U'|') << printable(n.bytes) << "\n" << r.screen.dump();
        EXPECT_EQ(r.screen.row_text(row), "|" + shown_bytes(n) + "| " + std::to_string(w));
    }
    expect_clean(r.transcript);

    // Piped, in any locale: the same characters as UTF-8, one line each.
    for (const char *locale : {"C.UTF-8", "C"}) {
        RunOptions p;
        p.locale = locale;
        p.stdout_to_file = true;
        RunResult q = probe(steps, p);
        std::string want;
        for (const Name &n : names) want += "|" + shown_bytes(n) + "| " + std::to_string(n.columns()) + "\n";
        EXPECT_EQ(q.stdout_bytes, want) << locale;
        expect_clean(q.stdout_bytes);
    }

    // A terminal of another locale: a '?' for each character outside ASCII.
    RunOptions c = o;
    c.locale = "C";
    RunResult a = probe(steps, c);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string want;
        for (const Want &w : names[i].cells)
            for (char32_t ch : w.chars) want += ch < 0x80 ? char(ch) : '?';
        EXPECT_EQ(a.screen.row_text(int(i)), "|" + want + "| " + std::to_string(want.size()));
    }
    for (unsigned char b : a.transcript) ASSERT_LT(b, 0x80);
}

// A wide character that would straddle the last column goes to the next row
// whole; a mark stays on its letter across the wrap; piped text keeps its line.
TEST(Text, TheWrapAtTheLastColumnNeverSplitsACharacter) {
    const std::string wide40 = [] { std::string s; for (int i = 0; i < 40; ++i) s += "\u6f22"; return s; }();
    RunResult r = probe({"hex:2020", "text:" + hex("a" + wide40), "hex:0D0A", "hex:" + hex(std::string(78, '-')),
                         "text:" + hex("xe\u0301y")},
                        RunOptions{});
    const Screen &s = r.screen;
    EXPECT_EQ(s.row_text(0), "  a" + wide40.substr(0, 38 * 3)) << s.dump();
    EXPECT_EQ(s.at(0, 79).ch, 0u);
    EXPECT_EQ(s.row_text(1), wide40.substr(0, 2 * 3));
    EXPECT_EQ(s.row_text(2), std::string(78, '-') + "xe\u0301") << s.dump();
    EXPECT_EQ(s.row_text(3), "y");
    RunOptions p;
    p.stdout_to_file = true;
    EXPECT_EQ(probe({"text:" + hex("a" + wide40)}, p).stdout_bytes, "a" + wide40 + "\n");
}

// A line rewritten after CR over text: the piped line shows what a terminal
// does (libvterm keeps the orphaned right half of a wide character as a
// cell of no width, so that case is checked piped only).
TEST(Text, RewritingOverTextKeepsWholeCharacters) {
    struct Case { const char *what; std::vector<std::string> steps; std::string want; bool on_screen = true; };
    const std::string kan = hex("\u6f22");
    std::vector<Case> cases = {
        {"a byte over a wide character's left half blanks its right", {"text:" + kan + kan, "hex:0D58"}, "X \u6f22", false},
        {"a wide character over two bytes", {"hex:6162", "hex:0D", "text:" + kan}, "\u6f22"},
        {"a wide character over two halves", {"text:" + kan + kan, "hex:0D61", "text:" + hex("\u5b57")}, "a\u5b57"},
        {"a mark joins the letter before", {"hex:7C", "text:CC81", "hex:61", "text:CC81"}, "|\u0301a\u0301"},
        {"a mark joins a wide character", {"text:" + kan + "CC81", "hex:58"}, "\u6f22\u0301X"},
    };
    for (const Case &c : cases) {
        if (c.on_screen) {
            EXPECT_EQ(probe(c.steps, RunOptions{}).screen.row_text(0), c.want) << c.what;
        }
        RunOptions p;
        p.stdout_to_file = true;
        EXPECT_EQ(probe(c.steps, p).stdout_bytes, c.want + "\n") << c.what;
    }
}

// A row per name in the view table; each name that fits its column stands in
// it, right-aligned in cells, the others on a line of their own below the
// row, and every rule of every row stands in its column.
TEST(Text, ViewLinesUpNamesInCells) {
    std::vector<Name> names = draw(SEED + 1, 24, 5, false);
    std::vector<Name> hostile = draw(SEED + 2, 6, 4, true);
    Name wrapped{"a", {{U"a", 1}}};
    for (int i = 0; i < 40; ++i) {
        wrapped.bytes += "\u6f22";
        wrapped.cells.push_back({U"\u6f22", 2});
    }
    names.push_back(wrapped);

    std::string dir = testing::TempDir() + "text-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    std::vector<std::string> args = {ZORAX_EXE, "a", "arc"};
    for (const std::vector<Name> *set : {&names, &hostile})
        for (const Name &n : *set) {
            std::ofstream(dir + "/" + n.bytes, std::ios::binary) << "x";
            args.push_back(n.bytes);
        }
    RunOptions o;
    o.cwd = dir;
    o.rows = 120;
    o.stdout_to_file = true;
    ASSERT_EQ(run_in_terminal(args, o).exit_code, 0);

    o.stdout_to_file = false;
    RunResult v = run_in_terminal({ZORAX_EXE, "v", "arc"}, o);
    const Screen &s = v.screen;
    ASSERT_EQ(v.exit_code, 0) << s.dump();
    expect_clean(v.transcript);
    const int rules[] = {0, 15, 31, 47, 53, 62, 71, 78};
    int body = 0;
    for (int row = 0; row < s.rows; ++row) {
        if (s.at(row, 0).ch != U'\u2502') continue;
        ++body;
        for (int c : rules) EXPECT_EQ(s.at(row, c).ch, U'\u2502') << "row " << row << " column " << c << "\n" << s.dump();
    }
    EXPECT_EQ(body, int(names.size() + hostile.size()) + 2);   // titles and totals

    std::string piped;
    {
        RunOptions p = o;
        p.stdout_to_file = true;
        piped = run_in_terminal({ZORAX_EXE, "v", "arc"}, p).stdout_bytes;
    }
    for (const Name &n : names) {
        int w = n.columns();
        std::string shown = shown_bytes(n);
        if (w <= 12) {
            // "│" blanks name " │": the name ends at column 13.
            std::string want = "\u2502" + std::string(size_t(13 - w), ' ') + shown + " \u2502";
            bool found = false;
            for (int row = 0; row < s.rows && !found; ++row)
                if (s.row_text(row).rfind(want, 0) == 0) {
                    found = true;
                    expect_cells(s, row, 14 - w, n);
                }
            EXPECT_TRUE(found) << printable(n.bytes) << "\n" << s.dump();
            EXPECT_NE(piped.find("\n" + want), std::string::npos) << printable(n.bytes);
        } else {
            std::string want = "  " + shown;
            bool found = false;
            for (int row = 0; row < s.rows && !found; ++row) {
                std::string t = s.row_text(row);
                for (int next = row + 1; t.size() < want.size() && next < s.rows; ++next) t += s.row_text(next);
                if (t.rfind(want, 0) == 0 && s.row_text(row).rfind("  ", 0) == 0) {
                    found = true;
                    if (w + 2 <= 80) expect_cells(s, row, 2, n);
                }
            }
            EXPECT_TRUE(found) << printable(n.bytes) << "\n" << s.dump();
            EXPECT_NE(piped.find("\n" + want + "\n"), std::string::npos) << printable(n.bytes);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

namespace {

// Patterns and paths the user or the system gives (the heading, the "Not
// found" line, the failure's own line) show as their characters too, padded
// in cells, and a hostile one reaches the terminal only as painted cells.
TEST(Text, MessagesShowTheSystemsTextInCells) {
    std::vector<Name> names = draw(SEED + 3, 10, 3, false);
    std::vector<Name> hostile = draw(SEED + 4, 4, 3, true);
    names.insert(names.end(), hostile.begin(), hostile.end());
    std::string dir = testing::TempDir() + "text-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    std::ofstream(dir + "/a.txt") << "a";
    RunOptions o;
    o.cwd = dir;
    o.stdout_to_file = true;
    ASSERT_EQ(run_in_terminal({ZORAX_EXE, "a", "arc", "a.txt"}, o).exit_code, 0);
    for (const Name &n : names) {
        if (n.bytes.find_first_of("*?") != std::string::npos) continue;
        std::string shown = shown_bytes(n);
        o.stdout_to_file = true;
        RunResult x = run_in_terminal({ZORAX_EXE, "x", "arc", n.bytes}, o);
        EXPECT_EQ(x.exit_code, 6) << printable(n.bytes);
        EXPECT_NE(x.stdout_bytes.find("Unpacking " + shown + " from arc.zrx"), std::string::npos)
            << printable(n.bytes) << "\n" << x.stdout_bytes;
        std::string pad(size_t(std::max(0, 12 - n.columns())), ' ');
        EXPECT_NE(x.stdout_bytes.find("\nNot found   " + shown + pad + " (none)"), std::string::npos)
            << printable(n.bytes) << "\n" << x.stdout_bytes;
        RunResult missing = run_in_terminal({ZORAX_EXE, "x", n.bytes + ".zrx"}, o);
        EXPECT_NE(missing.stdout_bytes.find("\n" + shown + ".zrx: "), std::string::npos)
            << printable(n.bytes) << "\n" << missing.stdout_bytes;
        o.stdout_to_file = false;
        expect_clean(run_in_terminal({ZORAX_EXE, "x", "arc", n.bytes}, o).transcript);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
