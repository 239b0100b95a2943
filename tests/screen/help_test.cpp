// The help menu ("/?") as a person sees it in an 80x25 terminal: the index,
// the five text pages with their colours, the keys, and the way out.
#include "big_letters.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace harness;

namespace {

// Opens the help menu in a live terminal session and checks its index and pages cell by cell,
// colours included. start_help launches the program, wait_index waits until the index is drawn and
// a key is awaited, and expect_index compares the screen. The tests send keys between such waits,
// since a screen read earlier could be half drawn. The page test first takes the logo from a run
// without arguments, and the last test scripts its single key instead of using a session.
std::string attrs(char colour, size_t n) { return std::string(n, colour); }

Session start_help(std::vector<std::string> args = {"/?"}) {
    args.insert(args.begin(), ZORAX_EXE);
    return start_in_terminal(args);
}

// The index as the menu draws it after clearing the screen.
void expect_index(const Screen& s) {
    for (int r = 0; r < 3; ++r) EXPECT_EQ(s.row_text(r), "") << "row " << r << "\n" << s.dump();
    for (int i = 0; i < 4; ++i) {
        // The legend fills rows 3 to 6. It is compared as CP437 bytes, one per cell, so its size
        // is also the number of colour digits.
        EXPECT_EQ(s.row_cp437(3 + i), legend_row(index_legend[i])) << s.dump();
        EXPECT_EQ(s.row_attrs(3 + i), attrs('3', legend_row(index_legend[i]).size()));
    }
    EXPECT_EQ(s.row_text(7), "");
    EXPECT_EQ(s.row_text(8), "");
    EXPECT_EQ(s.row_text(9), "HELP MENU");
    EXPECT_EQ(s.row_attrs(9), attrs('F', 9));
    static const char* const entries[7][2] = {
        {"0   -> ", "Index (This screen)."},
        {"1   -> ", "Help about ZORAX."},
        {"2   -> ", "Help about the command line."},
        {"3   -> ", "Some examples in the ZORAX usage"},
        {"4   -> ", "Help about Public Domain."},
        {"5   -> ", "Help about Q.W.S."},
        {"ESC -> ", "Exit the help."},
    };
    for (int i = 0; i < 7; ++i) {
        // Label and text are separate because their colours differ. The label's inner and trailing
        // blanks count as yellow too, so each line starts with seven E's.
        std::string label = entries[i][0], text = entries[i][1];
        EXPECT_EQ(s.row_text(11 + i), label + text);
        EXPECT_EQ(s.row_attrs(11 + i), attrs('E', label.size()) + attrs('7', text.size()));
    }
    EXPECT_EQ(s.row_text(18), "");
    EXPECT_EQ(s.row_text(19), "Choose by pressing the desired hot key.");
    // "Choose by pressing the desired " is 31 cells and "hot key." is 8, which also puts the
    // resting cursor in column 39.
    EXPECT_EQ(s.row_attrs(19), attrs('7', 31) + attrs('E', 8));
}

Screen wait_index(Session& s) {
    // These are the last words the index draws, so once they show, the whole index is there. The
    // second wait makes sure that the program is ready for a key.
    wait_for_text(s, "hot key.", 5000);
    return wait_for_key_read(s, 50, 5000);
}

}  // namespace

TEST(HelpMenu, IndexIgnoresKeysNotOfferedAndEscEndsWith200) {
    Session s = start_help();
    Screen idx = wait_index(s);
    expect_index(idx);
    EXPECT_FALSE(idx.cursor_visible);
    EXPECT_EQ(idx.cur_row, 19);
    EXPECT_EQ(idx.cur_col, 39);

    // Keys beside and between the offered ones, and "0" itself, keep the index.
    send_keys(s, "6");
    send_keys(s, "/");
    send_keys(s, "a");
    send_keys(s, " ");
    send_keys(s, "\r");
    send_keys(s, "0");
    // Returns only when the queued keys have been taken, so the index compared next is the one
    // after all six.
    Screen after = wait_for_key_read(s, 100, 5000);
    expect_index(after);
    EXPECT_EQ(after.cur_row, 19);
    EXPECT_EQ(after.cur_col, 39);

    send_keys(s, "\x1b");
    RunResult r = wait_exit(s, 5000);
    EXPECT_EQ(r.exit_code, 200);
    // The index stays above "\r\n\r\n", the closing blank lines and the grey
    // space; no status message.
    EXPECT_EQ(r.screen.row_text(9), "HELP MENU") << r.screen.dump();
    EXPECT_EQ(r.screen.row_text(19), "Choose by pressing the desired hot key.");
    for (int row = 20; row < 25; ++row) EXPECT_EQ(r.screen.row_text(row), "") << r.screen.dump();
    // The closing blank leaves no text, only its colour, so that is what can be checked. The
    // cursor on row 24 shows that a line end followed it.
    EXPECT_EQ(r.screen.dos_colour_at(23, 0), 7);
    EXPECT_EQ(r.screen.cur_row, 24);
    EXPECT_EQ(r.screen.cur_col, 0);
    // The menu hides the cursor, so leaving it has to bring it back.
    EXPECT_TRUE(r.screen.cursor_visible);
}

TEST(HelpMenu, TextPagesShowTheirLinesAndAnyKeyReturnsToTheIndex) {
    struct Line {
        int row;
        std::string text;
        char colour;
    };
    // A page is known by its first and last text lines and the place where the cursor rests. Only
    // the title, those two lines and the empty rows below them are compared.
    struct Page {
        const char* key;
        bool zorax_title;
        Line first, last;
        // The cursor rests right behind the last text: page 1 ends with 34 characters on row 20,
        // giving 20, 34. Page 3 ends with a line end instead, giving 23, 0.
        int cur_row, cur_col;
        const char* back;   // key pressed on the page
    };
    const Page pages[] = {
        {"1", true, {7, "  ZORAX is a utility for compressing and packing files.", 'E'},
         {20, "us in the task of improving ZORAX.", '7'}, 20, 34, "x"},
        {"2", true, {8, "  USAGE:  ZORAX <Command> <Packed_file> <File_names>", 'F'},
         {22, "                The files to add/extract/test/view (default *.*).", '7'}, 22, 65, "\x1b"},
        {"3", true, {7, "ZORAX A A:\\BACKUP", 'F'},
         {22, "  Views all the BMP files containend in IMAGES.COM.", '7'}, 23, 0, "5"},
        {"4", true, {9, "  This program is Public Domain, it means that you can use, copy and", '7'},
         {20, "helping you.", 'E'}, 20, 12, "\r"},
        {"5", false, {7, "  If you have questions, or suggestions, please contact us at:", '7'},
         {23, "                          zorax", 'F'}, 23, 31, "\x1b"},
    };

    // The maker's logo as the banner draws it, without its leading blank.
    RunResult plain = run_in_terminal({ZORAX_EXE});
    std::vector<std::string> logo;
    for (int r = 2; r < 7; ++r) {
        // The logo takes 28 columns from column 1, and substr throws if a row is empty. Blanks at
        // the end are cut, because on the help page nothing follows the logo and row_cp437 gives
        // no trailing blanks there.
        std::string row = plain.screen.row_cp437(r).substr(1, 28);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        logo.push_back(row);
    }

    Session s = start_help();
    wait_index(s);
    for (const Page& p : pages) {
        SCOPED_TRACE(std::string("page ") + p.key);
        send_keys(s, p.key);
        // The last line is drawn last, so waiting for it covers the whole page.
        wait_for_text(s, p.last.text, 5000);
        Screen scr = wait_for_key_read(s, 50, 5000);
        EXPECT_EQ(scr.row_text(0), "") << scr.dump();
        // The title has four rows, while the logo has the five taken from banner rows 2 to 6.
        for (int i = 0; i < (p.zorax_title ? 4 : 5); ++i) {
            std::string want = p.zorax_title ? legend_row(zorax_legend[i]) : logo[size_t(i)];
            EXPECT_EQ(scr.row_cp437(1 + i), want) << scr.dump();
            EXPECT_EQ(scr.row_attrs(1 + i), attrs('3', want.size()));
        }
        for (const Line& l : {p.first, p.last}) {
            EXPECT_EQ(scr.row_cp437(l.row), l.text) << scr.dump();
            EXPECT_EQ(scr.row_attrs(l.row), attrs(l.colour, l.text.size()));
        }
        for (int r = p.last.row + 1; r < 25; ++r) EXPECT_EQ(scr.row_text(r), "") << scr.dump();
        EXPECT_EQ(scr.cur_row, p.cur_row);
        EXPECT_EQ(scr.cur_col, p.cur_col);
        EXPECT_FALSE(scr.cursor_visible);

        // Some of these keys mean something in the index, such as "5" and ESC. On a page they must
        // only lead back, neither opening page 5 nor ending the program.
        send_keys(s, p.back);
        // "HELP MENU" stands above the entries and may show before they do, so wait_index still
        // has to wait for the last line.
        wait_for_text(s, "HELP MENU", 5000);
        expect_index(wait_index(s));
    }
    send_keys(s, "\x1b");
    EXPECT_EQ(wait_exit(s, 5000).exit_code, 200);
}

TEST(HelpMenu, OpensForEveryFirstArgumentStartingWithTheSwitch) {
    const std::vector<std::vector<std::string>> cases = {
        {"/?X"},
        {"/?", "A", "NOTHING.ZRX", "*.*"},
        {"/?", "B", "C"},
        {"-?"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::vector<std::string> argv = {ZORAX_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        // ESC is held back until the index's last words show; sent earlier, it would not prove
        // that the menu had opened.
        o.keys = {{"\x1b", "hot key."}};
        RunResult r = run_in_terminal(argv, o);
        EXPECT_EQ(r.exit_code, 200);
        EXPECT_EQ(r.keys_sent, 1u);
        EXPECT_EQ(r.screen.row_text(9), "HELP MENU") << r.screen.dump();
        // The further arguments name files that need not exist, so an error here would mean that
        // they were acted on.
        EXPECT_FALSE(r.screen.contains("Error")) << r.screen.dump();
    }
}
