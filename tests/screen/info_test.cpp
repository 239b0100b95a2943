// The information screen ("/*"): its header, its fact lines, the running
// program's size, and the end of the run with status 200.
#include "big_letters.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace harness;

namespace {

// Runs the information screen to its end and checks the finished screen row by row: the ruled
// header, then one line per fact, then the closing blank lines. run_info gives the number of rows,
// which decides whether the banner and header are still visible. Each fact is paired with a
// function that judges its value, because several values change from build to build. The helpers
// all_of and with_separators serve those functions.
bool all_of(const std::string& s, const char* set) {
    return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

std::string with_separators(uintmax_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits left, except the
        // first. For 1234567 that is at i = 1 and i = 4, giving 1,234,567, while 123 gets none.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

RunResult run_info(std::vector<std::string> args, int rows) {
    args.insert(args.begin(), ZORAX_EXE);
    RunOptions o;
    o.rows = rows;   // tall enough that nothing scrolls away
    return run_in_terminal(args, o);
}

}  // namespace

TEST(InfoScreen, HeaderFactsAndSize) {
    RunResult r = run_info({"/*"}, 40);
    ASSERT_EQ(r.exit_code, 200) << r.screen.dump();
    const Screen& s = r.screen;

    // The banner takes rows 0 to 9; the header follows.
    const std::string rule(79, '\xCD');
    EXPECT_EQ(s.row_cp437(10), rule) << s.dump();
    const struct {
        unsigned col;
        std::string text;
    } right[4] = {{57, "Spec 2 Step 51"}, {53, "(C) Copyright 2026"}, {64, "by"},
                  {53, "Quill Wend Studio (QWS)"}};
    for (int i = 0; i < 4; ++i) {
        std::string glyphs = legend_row(zorax_legend[i]);
        // Blanks fill the gap between the glyphs and the column of the right-hand text. The glyphs
        // must be no wider than that column, or the unsigned subtraction wraps and the string
        // constructor throws.
        std::string want = glyphs + std::string(right[i].col - glyphs.size(), ' ') + right[i].text;
        EXPECT_EQ(s.row_cp437(11 + i), want) << s.dump();
        EXPECT_EQ(s.row_attrs(11 + i), std::string(want.size(), '3'));
    }
    EXPECT_EQ(s.row_cp437(15), rule);
    EXPECT_EQ(s.row_attrs(15), std::string(79, '3'));
    EXPECT_EQ(s.row_text(16), "");

    // Each fact: square, blank, label, blanks to column 36, value, point.
    const std::string size = with_separators(std::filesystem::file_size(ZORAX_EXE));
    using Check = std::function<bool(const std::string&)>;
    const struct {
        const char* label;
        Check value_ok;
    } facts[] = {
        {"Compiler:", [](const std::string& v) { return v.find_first_of("0123456789") != v.npos; }},
        {"Assembler:", [](const std::string& v) { return v.rfind("GNU as", 0) == 0; }},
        {"Optimizer:", [](const std::string& v) { return v.find(" -O") != v.npos; }},
        {"File:", [](const std::string& v) { return v == "ZORAX.CPP"; }},
        {"Lines:", [](const std::string& v) {   // a positive count, grouped by threes
             std::string digits;
             for (char c : v)
                 if (c != ',') digits += c;
             // all_of refuses an empty string, so digits[0] and stoull have something to work on.
             // Grouping the number afresh catches misplaced commas: "1,2345" becomes 12345 and
             // then "12,345", which differs.
             return all_of(digits, "0123456789") && digits[0] != '0' &&
                    with_separators(std::stoull(digits)) == v;
         }},
        {"Date:", [](const std::string& v) {
             static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
             return v.size() == 11 && months.find(v.substr(0, 3)) % 3 == 0 && v[3] == ' ' &&
                    all_of(v.substr(4, 2), " 0123456789") && v[6] == ' ' && all_of(v.substr(7), "0123456789");
         }},
        {"Time:", [](const std::string& v) {
             // The length is tested first, because the indexes and substr calls after it rely on
             // eight characters, as in "09:05:00".
             return v.size() == 8 && v[2] == ':' && v[5] == ':' && all_of(v.substr(0, 2), "0123456789") &&
                    all_of(v.substr(3, 2), "0123456789") && all_of(v.substr(6), "0123456789");
         }},
        {"Build:", [](const std::string& v) { return all_of(v, "0123456789"); }},
        {"Executable size:", [&](const std::string& v) { return v == size; }},
        {"Author(s):", [](const std::string& v) { return v == "QWS"; }},
    };
    // Row 16 is blank, so the ten facts take rows 17 to 26 and the loop leaves row at 27.
    int row = 17;
    for (const auto& f : facts) {
        std::string line = s.row_cp437(row);
        SCOPED_TRACE(line);
        std::string head = "\xFE " + std::string(f.label);
        // Pads the label to the value's column; resize would also cut off a label longer than
        // that.
        head.resize(36, ' ');
        // More than 37 characters means 36 of label, at least one of value, and the point. The
        // assertion stops the test before the indexing below.
        ASSERT_GT(line.size(), 37u) << s.dump();
        EXPECT_EQ(line.substr(0, 36), head) << s.dump();
        EXPECT_NE(line[36], ' ');
        EXPECT_EQ(line.back(), '.');
        // Drops the closing point: "QWS." makes a line of 40, and 40 - 37 leaves the three
        // letters.
        EXPECT_TRUE(f.value_ok(line.substr(36, line.size() - 37))) << s.dump();
        EXPECT_LE(line.size(), 79u);
        EXPECT_EQ(s.row_attrs(row), std::string(line.size(), '7'));
        ++row;
    }
    // The credit has no line end; then "\r\n\r\n", no message, " \r\n".
    EXPECT_EQ(s.row_text(row), "");
    EXPECT_EQ(s.row_text(row + 1), "");
    // The credit ends on row 26, and two line ends lead to row 28, which is row + 1. The grey
    // blank goes there, and its own line end puts the cursor on row 29.
    EXPECT_EQ(s.dos_colour_at(row + 1, 0), 7);
    EXPECT_EQ(s.cur_row, row + 2);
    EXPECT_EQ(s.cur_col, 0);
    EXPECT_FALSE(s.contains("Memory model:"));
}

TEST(InfoScreen, EndsWith200WhateverFollows) {
    const std::vector<std::vector<std::string>> cases = {
        {"/*X"}, {"/*", "A", "B.ZRX", "*.*"}, {"/*", "/?"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        // At 25 rows the top of the output scrolls away, so only text near the end is looked for.
        RunResult r = run_info(args, 25);
        EXPECT_EQ(r.exit_code, 200);
        EXPECT_TRUE(r.screen.contains("Author(s):")) << r.screen.dump();
        // The other arguments are not acted on: no missing archive is reported, and "/?" in second
        // place does not open the help, which would wait for a key.
        EXPECT_FALSE(r.screen.contains("Error")) << r.screen.dump();
        EXPECT_FALSE(r.screen.contains("Everything went")) << r.screen.dump();
    }
}
