// The archive commands as a person sees them in a terminal: colours of the
// heading, progress and closing lines, the prompts and how they are wiped, and
// the colours of the view table.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace harness;
namespace fs = std::filesystem;

namespace {

// Scratch directory that lives as long as one test. The destructor deletes the tree, so pass it by
// reference, as in() does: a copy going out of scope would remove the directory under the
// original.
struct Folder {
    std::string path;
    Folder() {
        path = testing::TempDir() + "arcscr-XXXXXX";
        // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer. A
        // constructor cannot use ASSERT, hence ADD_FAILURE, which marks the test failed but lets
        // it run on.
        if (!mkdtemp(path.data())) ADD_FAILURE() << "mkdtemp";
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        fs::remove_all(path, ec);
    }
    void put(const std::string &name, const std::string &data) const {
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before the program starts.
        std::ofstream(path + "/" + name, std::ios::binary) << data;
    }
};

RunOptions in(const Folder &f) {
    RunOptions o;
    o.cwd = f.path;
    o.rows = 50;
    return o;
}

std::vector<std::string> with_zorax(std::vector<std::string> args) {
    args.insert(args.begin(), ZORAX_EXE);
    return args;
}

// The DOS colours of columns [from, from + n) of a row, as hex digits.
std::string colours(const Screen &s, int row, int from, int n) { return s.row_attrs(row).substr(from, n); }

TEST(ArchiveScreen, AddLinesAndTheirColours) {
    Folder f;
    f.put("a.txt", "x");
    RunResult r = run_in_terminal(with_zorax({"a0", "arch", "a.txt"}), in(f));
    const Screen &s = r.screen;
    ASSERT_EQ(r.exit_code, 0) << s.dump();
    Pos head = s.find("Packing a.txt to arch.zrx");
    // ASSERT, because the rows checked below are counted from this one.
    ASSERT_TRUE(head.found()) << s.dump();
    EXPECT_EQ(s.dos_colour_at(head.row, 0), 15);
    const int row = head.row + 2;
    // The percentages here and in the next test both fit a result three bytes longer than the
    // input: (1 + 3) / 1 = 400% and (3 + 3) / 3 = 200%.
    EXPECT_EQ(s.row_text(row), "Compressed  a.txt        (400%)");
    // Twelve cells of "Compressed" with its two blanks plus a 13-cell name field make 25 grey
    // cells; the six of "(400%)" are green.
    EXPECT_EQ(s.row_attrs(row), std::string(25, '7') + std::string(6, '2'));
    EXPECT_EQ(s.find("Everything went O.k.").row, row + 3);
}

TEST(ArchiveScreen, AppendPromptDeclinedThenOverwriteAccepted) {
    Folder f;
    f.put("a.txt", "aaa");
    // This run creates the archive that the second run then finds in its way.
    ASSERT_EQ(run_in_terminal(with_zorax({"a0", "arch", "a.txt"}), in(f)).exit_code, 0);
    Session s = start_in_terminal(with_zorax({"a0", "arch", "a.txt"}), in(f));
    Screen q2 = wait_for_key_read(s);
    const std::string append_q = "Warning(02): File already exists. Append (Y/n)?";
    Pos p = q2.find(append_q);
    ASSERT_TRUE(p.found()) << q2.dump();
    EXPECT_EQ(p.col, 0);
    EXPECT_EQ(colours(q2, p.row, 0, int(append_q.size())), std::string(append_q.size(), 'C'));
    EXPECT_EQ(q2.cur_row, p.row);
    EXPECT_EQ(q2.cur_col, int(append_q.size()));

    send_keys(s, "n");
    Screen q1 = wait_for_key_read(s);
    const std::string over_q = "Warning(01): File already exists. Overwrite (y/N)?";
    // The same line, wiped and asked again; the key was not echoed.
    EXPECT_EQ(q1.row_text(p.row), over_q) << q1.dump();
    EXPECT_EQ(q1.cur_row, p.row);
    // The question is 50 characters long, so the cursor waits directly behind it.
    EXPECT_EQ(q1.cur_col, 50);
    send_keys(s, "y");
    RunResult r = wait_exit(s);
    EXPECT_EQ(r.exit_code, 0) << r.screen.dump();
    // Output goes on at the start of the wiped line.
    EXPECT_EQ(r.screen.row_text(p.row), "Compressed  a.txt        (200%)") << r.screen.dump();
    EXPECT_FALSE(r.screen.contains("Warning"));
}

TEST(ArchiveScreen, DeclinedOverwriteLeavesABlankLine) {
    Folder f;
    // The upper-case name must still match "arch". As the content is no archive, the run is
    // expected to go straight to the overwrite question, the only one given a key.
    f.put("ARCH.ZRX", "not an archive");
    f.put("a.txt", "aaa");
    RunOptions o = in(f);
    o.keys = {Key{"n", "Overwrite (y/N)?"}};
    RunResult r = run_in_terminal(with_zorax({"a0", "arch", "a.txt"}), o);
    EXPECT_EQ(r.exit_code, 100) << r.screen.dump();
    Pos err = r.screen.find("Error(100): Program aborted by the user request.");
    ASSERT_TRUE(err.found()) << r.screen.dump();
    EXPECT_EQ(r.screen.dos_colour_at(err.row, 0), 12);
    EXPECT_EQ(r.screen.row_text(err.row - 2), "");   // the wiped prompt line
    EXPECT_EQ(r.screen.row_text(err.row - 3), "");
    EXPECT_FALSE(r.screen.contains("Warning"));
}

TEST(ArchiveScreen, TestAndViewColours) {
    Folder f;
    f.put("a.txt", std::string(3000, 'a'));
    ASSERT_EQ(run_in_terminal(with_zorax({"a", "arch.exe", "a.txt"}), in(f)).exit_code, 0);

    RunResult t = run_in_terminal(with_zorax({"t", "arch.exe"}), in(f));
    ASSERT_EQ(t.exit_code, 0) << t.screen.dump();
    Pos sfx = t.screen.find("Checked  <ZORAX SFX>  OK");
    ASSERT_TRUE(sfx.found()) << t.screen.dump();
    // Nine cells of "Checked" with its blanks plus the 13-cell name field give 22 grey; the
    // literal "22" is two green cells, for "OK".
    EXPECT_EQ(t.screen.row_attrs(sfx.row), std::string(22, '7') + "22");
    EXPECT_EQ(t.screen.row_text(sfx.row + 1), "Checked  a.txt        OK");

    RunResult v = run_in_terminal(with_zorax({"v", "arch.exe"}), in(f));
    const Screen &s = v.screen;
    ASSERT_EQ(v.exit_code, 0) << s.dump();
    Pos title = s.find("\u2502     Name     \u2502");
    ASSERT_TRUE(title.found()) << s.dump();
    // Rules grey, titles yellow.
    EXPECT_EQ(s.row_attrs(title.row - 1), std::string(79, '7'));
    std::string want_title = "7" + std::string(14, 'E') + "7" + std::string(15, 'E') + "7" + std::string(15, 'E') +
                             "7" + std::string(5, 'E') + "7" + std::string(8, 'E') + "7" + std::string(8, 'E') + "7" +
                             std::string(6, 'E') + "7";
    EXPECT_EQ(s.row_attrs(title.row), want_title);
    // Body rows: rules grey, contents white.
    std::string want_row = "7" + std::string(14, 'F') + "7" + std::string(15, 'F') + "7" + std::string(15, 'F') +
                           "7" + std::string(5, 'F') + "7" + std::string(8, 'F') + "7" + std::string(8, 'F') + "7" +
                           std::string(6, 'F') + "7";
    Pos stub = s.find("<ZORAX SFX>");
    ASSERT_TRUE(stub.found());
    EXPECT_EQ(s.row_attrs(stub.row), want_row);
    EXPECT_EQ(s.row_attrs(stub.row + 1), want_row);
    EXPECT_TRUE(s.row_text(stub.row + 1).find("a.txt") != std::string::npos);
    EXPECT_EQ(s.row_attrs(stub.row + 3), want_row);   // totals, below the separator
    // rfind with position 0 tests for a prefix. The count is 2 because the stub is listed as an
    // entry beside a.txt.
    EXPECT_EQ(s.row_text(stub.row + 3).rfind("\u2502 2      files \u2502", 0), 0u) << s.dump();
}

// A stored name is painted as code page 437 glyphs, so control bytes in a
// hostile archive cannot drive the terminal.
TEST(ArchiveScreen, ControlBytesInNamesArePainted) {
    Folder f;
    const std::string name = "\x1b[2J\x1b[H\x01X";
    // The nine name bytes are padded with four NULs to 13. The explicit length 9 keeps the NULs
    // inside the literal, which would otherwise end the string at the first one.
    std::string rec = name + std::string(13 - name.size(), '\0') + std::string("\x20\0\0\0\0\x21\0\0\0", 9);
    f.put("E.ZRX", std::string("Zorax by Q.W.S.\0\xFB\0", 18) + rec + std::string(3, '\0'));
    RunResult r = run_in_terminal(with_zorax({"v", "e", "*"}), in(f));
    EXPECT_EQ(r.exit_code, 0) << r.screen.dump();
    EXPECT_TRUE(r.screen.contains("Type zorax --help")) << r.screen.dump();   // nothing was cleared
    // One glyph per byte: 1B shows as a left arrow and 01 as a face, while the printable bytes
    // between them stay as they are.
    EXPECT_TRUE(r.screen.contains("\u2190[2J\u2190[H\u263AX \u2502")) << r.screen.dump();
}

} // namespace
