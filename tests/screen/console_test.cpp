// The POSIX console layer as a person sees it: control bytes move the cursor
// exactly as on the DOS screen, attributes become the right colours, code
// page 437 shows as its glyphs, keys arrive raw, and the terminal is given
// back in working order.
#include "harness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace harness;

namespace {

RunResult probe(std::vector<std::string> steps, RunOptions o = {}) {
    steps.insert(steps.begin(), CONSOLE_PROBE);
    return run_in_terminal(steps, o);
}

std::string hex(const std::string &bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string out = "hex:";
    for (unsigned char c : bytes) { out += d[c >> 4]; out += d[c & 15]; }
    return out;
}

TEST(Console, ControlBytesMoveTheCursorAsOnDos) {
    struct Case { const char *what; std::string bytes; int row; int col; std::vector<std::string> rows; };
    std::vector<Case> cases = {
        {"CR returns to column 0 without clearing", "ABC\rX", 0, 1, {"XBC"}},
        {"LF goes down one row in the same column", "A\nB", 1, 2, {"A", " B"}},
        {"a full row wraps to the start of the next", std::string(80, 'W'), 1, 0, {std::string(80, 'W')}},
        {"BS steps left and never past column 0", "AB\b\b\bC", 0, 1, {"CB"}},
        {"BEL does not move the cursor", "A\aB", 0, 2, {"AB"}},
        {"text after a wrap continues on the next row", std::string(80, 'a') + "b", 1, 1, {std::string(80, 'a'), "b"}},
    };
    for (const Case &c : cases) {
        RunResult r = probe({hex(c.bytes)});
        EXPECT_EQ(r.exit_code, 0) << c.what;
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(r.screen.row_text(int(i)), c.rows[i]) << c.what << "\n" << r.screen.dump();
        EXPECT_EQ(r.screen.cur_row, c.row) << c.what;
        EXPECT_EQ(r.screen.cur_col, c.col) << c.what;
    }
}

TEST(Console, LineFeedOnTheBottomRowScrolls) {
    std::string bytes;
    for (int i = 0; i < 30; ++i) bytes.append(1, 'L').append(std::to_string(i)).append("\r\n");
    bytes += "END";
    RunResult r = probe({hex(bytes)});
    EXPECT_EQ(r.screen.cur_row, 24);
    EXPECT_EQ(r.screen.row_text(24), "END") << r.screen.dump();
    EXPECT_EQ(r.screen.row_text(23), "L29");
    EXPECT_EQ(r.screen.row_text(0), "L6");
}

TEST(Console, AttributesAreTheSixteenColours) {
    std::vector<std::string> steps;
    for (int a = 0; a < 16; ++a) { steps.push_back("attr:" + std::to_string(a)); steps.push_back("hex:58"); }
    RunResult r = probe(steps);
    for (int a = 0; a < 16; ++a) EXPECT_EQ(r.screen.dos_colour_at(0, a), a) << a;
}

TEST(Console, CodePage437ShowsItsGlyphsOnUtf8AndRawBytesOtherwise) {
    RunResult r = probe({"hex:DAC4BFB3DBFEB0"});
    EXPECT_EQ(r.screen.row_text(0), "\u250C\u2500\u2510\u2502\u2588\u25A0\u2591");
    EXPECT_EQ(r.screen.cur_col, 7);   // one cell per byte
}

TEST(Console, ClearScreenAndCursorShape) {
    RunResult r = probe({"hex:4142430D0A44", "clear", "hex:5A", "cursor:0"});
    EXPECT_EQ(r.screen.row_text(0), "Z") << r.screen.dump();
    EXPECT_EQ(r.screen.row_text(1), "");
    EXPECT_EQ(r.screen.cur_col, 1);
    Session s = start_in_terminal({CONSOLE_PROBE, "cursor:0", "key", "cursor:2", "key"});
    EXPECT_FALSE(wait_for_key_read(s).cursor_visible);
    send_keys(s, "a");
    wait_for_text(s, "97");
    EXPECT_TRUE(wait_for_key_read(s).cursor_visible);
    send_keys(s, "b");
    EXPECT_EQ(wait_exit(s).exit_code, 0);
}

TEST(Console, KeysArriveRawWithoutEcho) {
    struct Case { std::string key; std::string shown; };
    std::vector<Case> cases = {{"y", "121"}, {"\x1b", "27"}, {"\x1b[A", "0"}, {"\x1bOP", "0"},
                               {"\r", "13"}, {"\x1a", "26"}};
    for (const Case &c : cases) {
        RunOptions o;
        o.keys.push_back(Key{c.key, "", true});
        RunResult r = probe({"key"}, o);
        EXPECT_EQ(r.screen.row_text(0), c.shown) << r.screen.dump();
    }
}

TEST(Console, CtrlCWhileAKeyIsAwaitedIsABreak) {
    Session s = start_in_terminal({CONSOLE_PROBE, "cursor:0", "key", "hex:4E4F"});
    wait_for_key_read(s);
    send_keys(s, "\x03");
    RunResult r = wait_exit(s, 4000);
    EXPECT_EQ(r.exit_code, 100);
    EXPECT_TRUE(r.screen.contains("BREAK")) << r.screen.dump();
    EXPECT_FALSE(r.screen.contains("NO")) << r.screen.dump();
    EXPECT_TRUE(r.screen.cursor_visible);
}

TEST(Console, TerminalIsGivenBackAfterAKeyAndOnCtrlC) {
    // After the raw key read the terminal is cooked again, so Ctrl-C is a
    // break, which ends the run through the break handler.
    Session s = start_in_terminal({CONSOLE_PROBE, "key", "spin"});
    wait_for_key_read(s);
    send_keys(s, "q");
    wait_for_text(s, "113");
    send_keys(s, "\x03");
    RunResult r = wait_exit(s, 4000);
    EXPECT_EQ(r.exit_code, 100);
    EXPECT_TRUE(r.screen.contains("BREAK")) << r.screen.dump();
    EXPECT_TRUE(r.screen.cursor_visible);
}

TEST(Console, RedirectedOutputIsPlainLines) {
    // Standard output a file: the text goes there as lines, the terminal
    // stays blank.
    RunOptions o;
    o.stdout_to_file = true;
    RunResult r = probe({"attr:12", "hex:48454C4C4F"}, o);
    EXPECT_EQ(r.stdout_bytes, "HELLO\n");
    EXPECT_TRUE(r.screen.empty()) << r.screen.dump();
    // With no terminal at all the same, without colour; nothing on standard error.
    RunOptions none;
    none.terminal = false;
    RunResult n = probe({"attr:12", "hex:48490D0A"}, none);
    EXPECT_EQ(n.stdout_bytes, "HI\n");
    EXPECT_EQ(n.stderr_bytes, "");
}

TEST(Console, EndOfInputReadsAsEscape) {
    // No terminal and standard input at its end: every key read is ESC, which
    // leaves the help menu and gives a prompt its default answer.
    RunOptions none;
    none.terminal = false;
    RunResult r = probe({"key", "key"}, none);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_bytes, "27\n27\n");
}

} // namespace
