// The terminal's conventions: NO_COLOR, TERM=dumb, a locale that is not
// UTF-8, line ends a terminal log keeps, Ctrl-C at a prompt, and questions at
// the terminal while standard output goes elsewhere.
#include "harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace harness;

namespace {

std::string temp_dir() {
    std::string p = testing::TempDir() + "shell-XXXXXX";
    if (!mkdtemp(p.data())) ADD_FAILURE() << "mkdtemp";
    return p;
}

std::string read(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A folder with two small files and an archive of them.
std::string folder_with_archive() {
    std::string d = temp_dir();
    std::ofstream(d + "/a.txt") << "alpha alpha alpha alpha";
    std::ofstream(d + "/b.txt") << "b";
    RunOptions o;
    o.cwd = d;
    EXPECT_EQ(run_in_terminal({ZORAX_EXE, "a", "arch"}, o).exit_code, 0);
    return d;
}

RunResult zorax(const std::string &dir, std::vector<std::string> args, RunOptions o = {}) {
    args.insert(args.begin(), ZORAX_EXE);
    o.cwd = dir;
    o.rows = 50;
    return run_in_terminal(args, o);
}

// The SGR colour sequences in a transcript (ESC [ 0 ; n m).
bool has_colour(const std::string &t) { return t.find("\x1b[0;") != std::string::npos; }

TEST(ShellScreen, NoColorKeepsTheScreenWithoutColours) {
    std::string d = folder_with_archive();
    RunResult plain = zorax(d, {"v", "arch"});
    RunOptions o;
    o.env = {"NO_COLOR="};   // set, even empty
    RunResult r = zorax(d, {"v", "arch"}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(has_colour(plain.transcript));
    EXPECT_FALSE(has_colour(r.transcript));
    // The same text from the heading on (the banner's memory figures move).
    Pos from = r.screen.find("Displaying"), plain_from = plain.screen.find("Displaying");
    ASSERT_TRUE(from.found()) << r.screen.dump();
    for (int i = 0; from.row + i < r.screen.rows; ++i)
        EXPECT_EQ(r.screen.row_text(from.row + i), plain.screen.row_text(plain_from.row + i));
    for (int row = 0; row < r.screen.rows; ++row)
        for (int col = 0; col < r.screen.cols; ++col) ASSERT_EQ(r.screen.at(row, col).fg, -1) << row << "," << col;
}

TEST(ShellScreen, DumbTerminalGetsPlainLines) {
    std::string d = folder_with_archive();
    RunOptions o;
    o.term = "dumb";
    o.keys = {{"n", "Append (Y/n)?"}, {"n", "Overwrite (y/N)?"}};
    for (std::vector<std::string> args : {std::vector<std::string>{"v", "arch"}, {"t", "arch"}, {"/?"}, {"/*"},
                                          {"a0", "arch", "b.txt"}}) {
        RunResult r = zorax(d, args, o);
        EXPECT_EQ(r.transcript.find('\x1b'), std::string::npos) << args[0];
        EXPECT_EQ(r.transcript.find('\r'), r.transcript.find("\r\n")) << args[0] << ": only the terminal's own CR LF";
        if (args[0] == "v") {
            EXPECT_TRUE(r.screen.contains("\u2502        b.txt \u2502")) << r.screen.dump();
        }
        if (args[0] == "/?") {
            EXPECT_EQ(r.exit_code, 200);
            EXPECT_EQ(r.keys_sent, 0u);   // the pages follow one another
        }
        if (args[0] == "a0") {
            // The questions stand with their answers; the run ends declined.
            EXPECT_EQ(r.exit_code, 100);
            EXPECT_TRUE(r.screen.contains("Warning(02): File already exists. Append (Y/n)? n")) << r.screen.dump();
            EXPECT_TRUE(r.screen.contains("Warning(01): File already exists. Overwrite (y/N)? n")) << r.screen.dump();
        }
    }
}

TEST(ShellScreen, LocaleWithoutUtf8GetsAsciiSubstitutes) {
    std::string d = folder_with_archive();
    RunOptions o;
    o.locale = "C";
    RunResult r = zorax(d, {"v", "arch"}, o);
    EXPECT_EQ(r.exit_code, 0);
    for (unsigned char c : r.transcript) ASSERT_LT(c, 0x80) << "a byte above ASCII";
    EXPECT_TRUE(r.screen.contains("+--------------+---------------+")) << r.screen.dump();
    EXPECT_TRUE(r.screen.contains("|        a.txt |")) << r.screen.dump();
    EXPECT_EQ(r.screen.dos_colour_at(r.screen.find("a.txt").row, 0), 7);   // colours stay
}

TEST(ShellScreen, LineEndsAtColumnZeroAreRealNewlines) {
    // A terminal log (script, ssh -t) keeps its lines: the line feeds of the
    // program's CR LF reach the terminal as line feeds, not as ESC D.
    std::string d = folder_with_archive();
    RunResult r = zorax(d, {"t", "arch"});
    EXPECT_EQ(r.transcript.find("\x1b" "D"), std::string::npos);
    EXPECT_NE(r.transcript.find("OK    \r"), std::string::npos);
    EXPECT_GE(std::count(r.transcript.begin(), r.transcript.end(), '\n'), 15);
    EXPECT_TRUE(r.screen.contains("Checked  a.txt        OK")) << r.screen.dump();
}

TEST(ShellScreen, CtrlCAtAPromptIsABreak) {
    std::string d = folder_with_archive();
    const std::string before = read(d + "/arch.zrx");
    RunOptions o;
    o.cwd = d;
    Session s = start_in_terminal({ZORAX_EXE, "a0", "arch", "b.txt"}, o);
    wait_for_text(s, "Append (Y/n)?");
    wait_for_key_read(s);
    send_keys(s, "\x03");
    RunResult r = wait_exit(s, 5000);
    EXPECT_EQ(r.exit_code, 100);
    EXPECT_TRUE(r.screen.contains("Error(100): Program aborted by the user request.")) << r.screen.dump();
    EXPECT_TRUE(r.screen.cursor_visible);
    EXPECT_EQ(read(d + "/arch.zrx"), before);
}

TEST(ShellScreen, QuestionsAskAtTheTerminalWhileTheTextIsRedirected) {
    std::string d = folder_with_archive();
    RunOptions o;
    o.cwd = d;
    o.stdout_to_file = true;
    Session s = start_in_terminal({ZORAX_EXE, "a0", "arch", "b.txt"}, o);
    Screen q = wait_for_text(s, "Warning(02): File already exists. Append (Y/n)?");
    EXPECT_FALSE(q.contains("Packing")) << q.dump();   // the rest is in the file
    wait_for_key_read(s);
    send_keys(s, "n");
    wait_for_text(s, "Overwrite (y/N)?");
    wait_for_key_read(s);
    send_keys(s, "y");
    RunResult r = wait_exit(s, 5000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.screen.empty()) << r.screen.dump();   // the questions are wiped
    EXPECT_NE(r.stdout_bytes.find("\nWarning(02): File already exists. Append (Y/n)? n\n"
                                  "Warning(01): File already exists. Overwrite (y/N)? y\n"
                                  "Compressed  b.txt        (400%)\n"),
              std::string::npos)
        << r.stdout_bytes;
    EXPECT_EQ(r.stdout_bytes.find('\x1b'), std::string::npos);
}

TEST(ShellScreen, AnswerOptionShowsTheQuestionAndReadsNoKey) {
    std::string d = folder_with_archive();
    RunResult r = zorax(d, {"-y", "a0", "arch", "b.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.keys_sent, 0u);
    Pos p = r.screen.find("Warning(02): File already exists. Append (Y/n)? y");
    ASSERT_TRUE(p.found()) << r.screen.dump();
    EXPECT_EQ(r.screen.dos_colour_at(p.row, 0), 12);
    // b.txt is in the archive already: the new record takes an alias.
    EXPECT_EQ(r.screen.row_text(p.row + 1), "Compressed  b~1.txt      (400%)");
}

TEST(ShellScreen, UsageAndVersionAreTextAlone) {
    RunResult h = run_in_terminal({ZORAX_EXE, "--help"});
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(h.screen.row_text(0), "Usage: zorax [options] <command> <archive> [<file names>...]");
    EXPECT_FALSE(h.screen.contains("Copyright"));
    RunResult v = run_in_terminal({ZORAX_EXE, "--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.screen.row_text(0).rfind("zorax ", 0), 0u) << v.screen.dump();
    EXPECT_EQ(v.screen.row_text(1), "");
}

} // namespace
