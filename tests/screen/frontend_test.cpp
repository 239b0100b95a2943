// The front end and the closing lines: the banner's layout, the wrong-argument
// paths, the closing messages in their colours, and the POSIX pattern list.
#include "harness.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace harness;

namespace {

RunResult zorax(std::vector<std::string> args, RunOptions o = {}) {
    args.insert(args.begin(), ZORAX_EXE);
    return run_in_terminal(args, o);
}

std::string temp_dir() {
    std::string p = testing::TempDir() + "front-XXXXXX";
    if (!mkdtemp(p.data())) ADD_FAILURE() << "mkdtemp";
    return p;
}

TEST(Banner, LayoutAndColours) {
    RunResult r = zorax({});
    const Screen &s = r.screen;
    // Row 0 is the empty line the banner starts with; then the rule.
    EXPECT_EQ(s.row_cp437(1), std::string(78, '\xCD')) << s.dump();
    EXPECT_EQ(s.find("(C) Copyright 2026 Quill Wend Studio").col, 33);
    EXPECT_EQ(s.find("ZORAX Spec 2 Step 51").col, 44);
    EXPECT_EQ(s.find("Fast file compressor and packer").col, 39);
    EXPECT_EQ(s.find("(Intended to be the fastest)").col, 41);
    EXPECT_EQ(s.row_cp437(4).substr(30), std::string(47, '\xC4'));
    EXPECT_EQ(s.row_cp437(7), std::string(78, '\xCD'));
    // Logo rows start with a blank and use shaded full blocks.
    for (int row = 2; row <= 6; ++row) EXPECT_EQ(s.at(row, 0).ch, uint32_t(' '));
    EXPECT_NE(s.row_text(6).find("\u2584"), std::string::npos);   // the points
    EXPECT_EQ(s.dos_colour_at(2, 1), 3);
    EXPECT_EQ(s.dos_colour_at(2, s.find("Quill").col), 11);
    // Edition label and system line share a row; the hint follows an empty row.
    Pos ed = s.find("Public Domain Version [Linux v");
    ASSERT_TRUE(ed.found()) << s.dump();
    EXPECT_EQ(ed.row, 8);
    EXPECT_EQ(s.dos_colour_at(8, 0), 3);
    EXPECT_EQ(s.dos_colour_at(8, 22), 7);
    // Forms that work in a shell, which would expand an unquoted /*.
    EXPECT_EQ(s.row_text(9), "Type zorax --help if you need help and zorax --info for internal information.");
    EXPECT_EQ(s.dos_colour_at(9, 0), 11);
}

TEST(Banner, HintNamesTheProgramAsTyped) {
    std::string dir = temp_dir();
    std::string link = dir + "/Zo.bin";
    ASSERT_EQ(symlink(ZORAX_EXE, link.c_str()), 0);
    RunResult r = run_in_terminal({link});
    EXPECT_TRUE(r.screen.contains("Type Zo.bin --help if you need help and Zo.bin --info for internal information."))
        << r.screen.dump();
}

TEST(FrontEnd, WrongArgumentsEndWithStatusOne) {
    struct Case { std::vector<std::string> args; };
    std::vector<Case> cases = {{{}}, {{"Q", "x"}}, {{"a"}}, {{"b"}}, {{"q", "arch", "*.*"}}};
    for (const Case &c : cases) {
        RunResult r = zorax(c.args);
        EXPECT_EQ(r.exit_code, 1);
        Pos p = r.screen.find("Error(01): Wrong number of arguments.");
        ASSERT_TRUE(p.found()) << r.screen.dump();
        EXPECT_EQ(r.screen.dos_colour_at(p.row, 0), 12);
        // Two line ends stand between the hint and the message.
        EXPECT_EQ(r.screen.row_text(p.row - 1), "");
        EXPECT_EQ(r.screen.row_text(p.row - 2), "");
        EXPECT_EQ(r.screen.row_text(p.row + 1), "");
        EXPECT_EQ(r.screen.cur_row, p.row + 2);
    }
}

TEST(FrontEnd, ClosingLineOfSuccessIsGreen) {
    std::string dir = temp_dir();
    std::ofstream(dir + "/a.txt") << "hello";
    RunOptions o;
    o.cwd = dir;
    RunResult r = zorax({"a0", "arch", "a.txt"}, o);
    EXPECT_EQ(r.exit_code, 0);
    Pos p = r.screen.find("Everything went O.k.");
    ASSERT_TRUE(p.found()) << r.screen.dump();
    EXPECT_EQ(r.screen.dos_colour_at(p.row, 0), 2);
    EXPECT_EQ(r.screen.dos_colour_at(p.row + 1, 0), 7);   // the closing blank
}

TEST(FrontEnd, EveryArgumentAfterTheArchiveIsAPattern) {
    // The shell has expanded the wildcards already: all three names reach the
    // add command, and the heading shows them as given.
    std::string dir = temp_dir();
    for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt"}) std::ofstream(dir + "/" + n) << n;
    RunOptions o;
    o.cwd = dir;
    RunResult r = zorax({"a", "docs", "a.txt", "b.txt", "c.txt"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.screen.dump();
    EXPECT_TRUE(r.screen.contains("Packing a.txt b.txt c.txt to docs.zrx")) << r.screen.dump();
    for (const char *n : {"a.txt", "b.txt", "c.txt"})
        EXPECT_TRUE(r.screen.contains(std::string("Compressed  ") + n)) << n << r.screen.dump();
    EXPECT_FALSE(r.screen.contains("d.txt"));
}

TEST(FrontEnd, RedirectedOutputTakesTheTextAndTheTerminalTheFailure) {
    // zorax > file: the text goes to the file; the terminal shows the closing
    // message of a failure (standard error), and nothing of a success.
    RunOptions o;
    o.stdout_to_file = true;
    RunResult r = zorax({}, o);
    EXPECT_NE(r.stdout_bytes.find("\nError(01): Wrong number of arguments.\n"), std::string::npos)
        << r.stdout_bytes;
    EXPECT_EQ(r.screen.text(), "Error(01): Wrong number of arguments.") << r.screen.dump();
    RunResult ok = zorax({"--version"}, o);
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_TRUE(ok.screen.empty()) << ok.screen.dump();
}

} // namespace
