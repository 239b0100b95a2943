// The screen harness itself, driven by small shell commands: what it reads
// back (text, colours, cursor, scrolling), how it answers prompts, and how it
// reports exits, timeouts and redirected output.
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace harness;

namespace {

// Runs small shell and printf commands in the harness's terminal and compares the screen, exit
// status and captured streams with exact expectations. Most tests hand a whole run to
// run_in_terminal, directly or through sh, with any keys scripted in RunOptions. Others open a
// Session and alternate waits and keys until wait_exit yields the RunResult. Tests that care about
// processes have the shell write a pid into a fresh directory, which read_pid and process_gone
// then look at.
RunResult sh(const std::string& script, RunOptions o = {}) {
    return run_in_terminal({"sh", "-c", script}, o);
}

// mkdtemp replaces the six X's in place, so the string returned holds the real directory name. A
// failure marks the test failed but still returns the pattern.
std::string make_temp_dir() {
    std::string pattern = testing::TempDir() + "harness-XXXXXX";
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
}

// A missing file or one without a number gives 0, which process_gone treats as not gone, so a
// script that never wrote its pid cannot pass.
pid_t read_pid(const std::string& path) {
    std::ifstream f(path);
    pid_t pid = 0;
    f >> pid;
    return pid;
}

// Ended: no such process, or a zombie that its new parent has yet to reap.
bool process_gone(pid_t pid) {
    // kill with pid 0 would ask about the caller's own process group, not about one process.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only checks existence. Other errors, such as a lack of
    // permission, mean the process is still there.
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may hold blanks or ')' itself, so the last ')'
    // marks its end. In "123 (sleep) Z 1" the four characters from there are ") Z ".
    size_t paren = line.rfind(')');
    return paren != std::string::npos && line.compare(paren, 4, ") Z ") == 0;
}

// The leading 0 resets earlier attributes, so each colour stands alone: sgr(12) gives ESC[0;91m.
std::string sgr(int dos) { return "\x1b[0;" + std::to_string(sgr_for_dos(dos)) + "m"; }

}  // namespace

TEST(ScreenHarness, TextColoursAndBoxGlyphs) {
    // Light red "AB", light grey box rules and a space, green small square.
    std::string out = sgr(12) + "AB" + sgr(7) + cp437_to_utf8("\xC4\xC4 ") + sgr(2) + cp437_to_utf8("\xFE");
    // The text serves as printf's format string, so it must hold no percent sign or backslash.
    RunResult r = run_in_terminal({"printf", out});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.screen.row_text(0), "AB\u2500\u2500 \u25A0") << r.screen.dump();
    EXPECT_EQ(r.screen.row_cp437(0), "AB\xC4\xC4 \xFE");
    // One hex digit per cell: C is colour 12 for "AB", 7 covers both rules and the blank, 2 is the
    // square.
    EXPECT_EQ(r.screen.row_attrs(0), "CC7772");
    EXPECT_EQ(r.screen.at(0, 0).fg, 9);   // the palette index as SGR 91 set it
    EXPECT_EQ(r.screen.cur_row, 0);
    EXPECT_EQ(r.screen.cur_col, 6);
    EXPECT_TRUE(r.screen.cursor_visible);
    // The first rule is followed by another rule, so the match starts at the second one. That is
    // column 3, although five bytes of UTF-8 stand before it.
    Pos rule = r.screen.find("\u2500 ");
    EXPECT_EQ(rule.row, 0);
    EXPECT_EQ(rule.col, 3);   // cells, not bytes
    EXPECT_FALSE(r.screen.contains("AB "));
}

TEST(ScreenHarness, EveryDosColourReadsBack) {
    std::string out;
    for (int n = 0; n < 16; ++n) out += sgr(n) + "X";
    out += "\x1b[0mD";   // the terminal's default colour
    RunResult r = run_in_terminal({"printf", out});
    for (int n = 0; n < 16; ++n) EXPECT_EQ(r.screen.dos_colour_at(0, n), n) << "colour " << n;
    // The default colour is kept apart from grey 7: it reads as -1 here and as '-' in row_attrs.
    EXPECT_EQ(r.screen.dos_colour_at(0, 16), -1);
    EXPECT_EQ(r.screen.row_attrs(0), "0123456789ABCDEF-");
}

TEST(ScreenHarness, EveryHighCp437ByteRoundTrips) {
    // Fixed pairs anchor the table, because the round trip below would also pass with a wrong
    // mapping that is merely consistent in both directions.
    struct { uint8_t byte; uint32_t code_point; } known[] = {
        {0xB3, 0x2502}, {0xC4, 0x2500}, {0xCD, 0x2550}, {0xC9, 0x2554}, {0xBC, 0x255D},
        {0xDB, 0x2588}, {0xFE, 0x25A0}, {0x80, 0x00C7}, {0xE1, 0x00DF}, {0xFF, 0x00A0},
    };
    for (auto k : known) EXPECT_EQ(cp437_to_unicode(k.byte), k.code_point) << int(k.byte);

    std::string bytes;
    // The counter is an int; a uint8_t would wrap from 0xFF to 0 and the loop would not end.
    for (int b = 0x80; b <= 0xFF; ++b) bytes += char(b);
    RunResult r = run_in_terminal({"printf", cp437_to_utf8(bytes)});
    // The 128 characters fill the 80 cells of row 0 and 48 of row 1. The last one, 0xFF, is a
    // no-break space and must not be dropped as a trailing blank.
    EXPECT_EQ(r.screen.row_cp437(0) + r.screen.row_cp437(1), bytes) << r.screen.dump();
}

TEST(ScreenHarness, CursorMovesAsTheTerminalShowsIt) {
    // Where D follows the escape character, the literals are split, since D is a hex digit and
    // would be read into \x1b. In the index case A leaves the cursor in column 1, ESC D moves it
    // down one row, and B lands at row 1, column 1.
    struct Case {
        const char* name;
        std::string out;
        std::vector<std::string> rows;   // rows from the top; the rest are empty
        int cur_row, cur_col;
    } cases[] = {
        {"carriage return overwrites", "ABC\rX", {"XBC"}, 0, 1},
        {"index goes down in the same column", "A\x1b" "DB", {"A", " B"}, 1, 2},
        {"backspace stops at the left edge", "\b\bAB\bC", {"AC"}, 0, 2},
        {"index on the bottom row scrolls",
         "top\x1b[25;1HX\x1b" "DY",
         {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "X", " Y"},
         24, 2},
    };
    for (const Case& c : cases) {
        RunResult r = run_in_terminal({"printf", c.out});
        // Rows past the expected ones must be empty, so stray output anywhere fails the case.
        for (int row = 0; row < r.screen.rows; ++row)
            EXPECT_EQ(r.screen.row_text(row), row < int(c.rows.size()) ? c.rows[size_t(row)] : "")
                << c.name << ", row " << row << "\n" << r.screen.dump();
        EXPECT_EQ(r.screen.cur_row, c.cur_row) << c.name;
        EXPECT_EQ(r.screen.cur_col, c.cur_col) << c.name;
    }
    // Index 3 is the bottom-row case, so the order of the table matters. Its one scroll pushes out
    // row 0, which held "top".
    RunResult scrolled = run_in_terminal({"printf", cases[3].out});
    EXPECT_EQ(scrolled.screen.scrolled_off, std::vector<std::string>{"top"});

    RunResult hidden = run_in_terminal({"printf", "\x1b[?25lA"});
    EXPECT_FALSE(hidden.screen.cursor_visible);
}

TEST(ScreenHarness, EverythingWrittenBeforeTheExitIsRead) {
    // The program writes all of it (the terminal buffers it) and exits before
    // the harness reads anything.
    Session s = start_in_terminal({"seq", "1", "3000"});
    usleep(300 * 1000);
    RunResult r = wait_exit(s);
    // 3000 lines and the empty row under the last line end make 3001 rows. The screen keeps 25, so
    // 2976 have scrolled away and 2977 is on top.
    EXPECT_EQ(r.screen.row_text(0), "2977") << r.screen.dump();
    EXPECT_EQ(r.screen.row_text(23), "3000");
    EXPECT_EQ(r.screen.row_text(24), "");
    // An assertion that stops the test, because front and back need a list that is not empty.
    ASSERT_EQ(r.screen.scrolled_off.size(), 2976u);
    EXPECT_EQ(r.screen.scrolled_off.front(), "1");
    EXPECT_EQ(r.screen.scrolled_off.back(), "2976");
}

TEST(ScreenHarness, KeysAnswerPromptsInOrder) {
    // Line-mode reads: the terminal echoes, so a key sent before its prompt
    // would show above it.
    RunOptions o;
    // Each entry holds the keys, the text to wait for, and whether to wait for a single-key read
    // as well. These reads are in line mode, so the prompt text alone is the signal.
    o.keys = {{"one\r", "first? ", false}, {"two\r", "second? ", false}};
    RunResult r = sh("printf 'first? '; read a; sleep 0.3; printf 'second? '; read b; printf '[%s][%s]' \"$a\" \"$b\"; exit 7", o);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.keys_sent, 2u);
    EXPECT_EQ(r.screen.row_text(0), "first? one") << r.screen.dump();
    EXPECT_EQ(r.screen.row_text(1), "second? two");
    EXPECT_EQ(r.screen.row_text(2), "[one][two]");
}

TEST(ScreenHarness, KeyWaitsForASingleKeyRead) {
    // The prompt shows before the program switches echo off; a key sent at
    // once would be echoed after the prompt.
    RunOptions o;
    o.keys = {{"q", "", true}};
    // A key echoed during the sleep would leave a q in front of the "<".
    RunResult r = sh("printf 'key: '; sleep 0.2; stty raw -echo; k=$(dd bs=1 count=1 2>/dev/null); stty sane; "
                     "printf '<%s>' \"$k\"",
                     o);
    EXPECT_EQ(r.keys_sent, 1u);
    EXPECT_EQ(r.screen.row_text(0), "key: <q>") << r.screen.dump();
}

// The key waits for a text that never comes, so the only way on is the
// program's end: the run stops there, with the key unsent, however long the
// program takes to end.
TEST(ScreenHarness, KeysLeftOverWhenTheProgramEnds) {
    RunOptions o;
    o.keys = {{"x", "a text the program never shows", false}};
    RunResult r = run_in_terminal({"true"}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.keys_sent, 0u);
}

TEST(ScreenHarness, TerminalQueriesAreAnswered) {
    // The cursor goes to row 4, column 7, counted from 1, and ESC[6n asks for its position. The
    // reply ESC[4;7R is six bytes, hence count=6. Raw mode lets dd read it without a line end, and
    // tr turns its ESC into a printable E.
    RunResult r = sh("stty raw -echo; printf '\\033[4;7H\\033[6n'; r=$(dd bs=1 count=6 2>/dev/null); stty sane; "
                     "printf '\\r\\n%s' \"$r\" | tr '\\033' E");
    EXPECT_EQ(r.screen.row_text(4), "E[4;7R") << r.screen.dump();
}

TEST(ScreenHarness, ExitCodes) {
    struct { const char* script; int code; int signal; } cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", 3, 0},
        {"exit 200", 200, 0},
        {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
    };
    for (auto c : cases) {
        RunResult r = sh(c.script);
        EXPECT_EQ(r.exit_code, c.code) << c.script;
        EXPECT_EQ(r.term_signal, c.signal) << c.script;
    }
    // A program that cannot be started still gives an ordinary result, with the shell's status 127
    // and a message on the screen, rather than an exception.
    RunResult missing = run_in_terminal({"/nonexistent/program"});
    EXPECT_EQ(missing.exit_code, 127);
    EXPECT_TRUE(missing.screen.contains("cannot execute")) << missing.screen.dump();
}

TEST(ScreenHarness, TimeoutKillsTheProgramAndFails) {
    std::string dir = make_temp_dir();
    RunOptions o;
    o.cwd = dir;
    o.timeout_ms = 1000;
    try {
        // exec keeps the shell's pid, so the number in the file is that of the sleep running when
        // the time is up.
        sh("echo $$ > pid; printf 'still here'; exec sleep 30", o);
        ADD_FAILURE() << "no timeout";
    } catch (const TimeoutError& e) {
        // The error carries the screen's text, which shows where the program was stuck.
        EXPECT_NE(std::string(e.what()).find("still here"), std::string::npos) << e.what();
    }
    // The program must already be dead when the exception reaches the caller.
    EXPECT_TRUE(process_gone(read_pid(dir + "/pid")));
}

TEST(ScreenHarness, LeftoverProcessesAreEndedWithTheProgram) {
    std::string dir = make_temp_dir();
    RunOptions o;
    o.cwd = dir;
    // The sleep ignores the hangup at the exit and would keep the terminal open.
    RunResult r = sh("(trap '' HUP; exec sleep 30) & echo $! > pid; printf done", o);
    EXPECT_TRUE(r.screen.contains("done"));
    EXPECT_TRUE(process_gone(read_pid(dir + "/pid")));
}

TEST(ScreenHarness, RedirectedOutputLeavesTheScreen) {
    struct {
        const char* script;
        // A stream whose flag is false stays on the terminal and its captured bytes are empty, as
        // in the last case.
        bool out_to_file, err_to_file;
        const char* screen_row0;
        const char* stdout_bytes;
        const char* stderr_bytes;
    } cases[] = {
        {"printf hello", true, false, "", "hello", ""},
        {"printf tty-text > /dev/tty", true, false, "tty-text", "", ""},
        {"printf err >&2", false, true, "", "", "err"},
        {"printf both", false, false, "both", "", ""},
    };
    for (auto c : cases) {
        RunOptions o;
        o.stdout_to_file = c.out_to_file;
        o.stderr_to_file = c.err_to_file;
        RunResult r = sh(c.script, o);
        EXPECT_EQ(r.screen.row_text(0), c.screen_row0) << c.script;
        // An empty expected first row stands for a wholly empty screen.
        EXPECT_EQ(r.screen.empty(), *c.screen_row0 == 0) << c.script;
        EXPECT_EQ(r.stdout_bytes, c.stdout_bytes) << c.script;
        EXPECT_EQ(r.stderr_bytes, c.stderr_bytes) << c.script;
    }
}

TEST(ScreenHarness, WithoutATerminalThereIsNoTty) {
    // Opening /dev/tty fails without a controlling terminal. The subshell confines that failure,
    // since a failed redirection of exec would end the script itself.
    const char* script = "if (exec 3</dev/tty) 2>/dev/null; then printf has-tty; else printf no-tty; fi; printf e >&2";
    RunOptions none;
    none.terminal = false;
    RunResult r = sh(script, none);
    EXPECT_EQ(r.stdout_bytes, "no-tty");
    EXPECT_EQ(r.stderr_bytes, "e");
    EXPECT_TRUE(r.screen.empty());

    // On the terminal both streams share the screen, so the "e" from standard error follows the
    // text directly.
    RunResult with = sh(script);
    EXPECT_EQ(with.screen.row_text(0), "has-ttye");
}

TEST(ScreenHarness, EnvironmentDirectoryAndWindowSize) {
    std::string dir = make_temp_dir();
    RunOptions o;
    o.cwd = dir;
    // "NAME=value" sets a variable and a bare name removes it, so HOME reads as "none" below.
    o.env = {"ZX_SET=1", "HOME"};
    RunResult r = sh("printf '%s|%s|%s|%s|%s\\r\\n' \"$LANG\" \"${LC_ALL-none}\" \"$TERM\" \"$ZX_SET\" \"${HOME-none}\"; "
                     "pwd; stty size",
                     o);
    EXPECT_EQ(r.screen.row_text(0), "C.UTF-8|none|xterm|1|none") << r.screen.dump();
    // The temporary path may run through symbolic links, while pwd prints the resolved one.
    // realpath allocates its result, hence the free.
    char* real = realpath(dir.c_str(), nullptr);
    EXPECT_EQ(r.screen.row_text(1), real ? real : dir);
    free(real);
    EXPECT_EQ(r.screen.row_text(2), "25 80");
}

TEST(ScreenHarness, SessionStepByStep) {
    Session s = start_in_terminal(
        {"sh", "-c",
         "while :; do printf 'menu> '; stty raw -echo; k=$(dd bs=1 count=1 2>/dev/null); stty sane; "
         "printf '%s\\r\\n' \"$k\"; [ \"$k\" = q ] && exit 5; done"});
    // The prompt's trailing blank is not part of row_text; only a cursor column of 6, checked on
    // the second prompt, shows it.
    Screen first = wait_for_key_read(s);
    EXPECT_EQ(first.row_text(0), "menu>");
    send_keys(s, "a");
    wait_for_text(s, "menu> a");
    Screen second = wait_for_key_read(s);
    EXPECT_EQ(second.row_text(1), "menu>") << second.dump();
    EXPECT_EQ(second.cur_row, 1);
    EXPECT_EQ(second.cur_col, 6);
    send_keys(s, "q");
    RunResult r = wait_exit(s);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.screen.row_text(1), "menu> q");
}

TEST(ScreenHarness, KeyReadWaitsUntilTheProgramHasTakenTheKey) {
    // Raw mode all along, and the program is slow to take each key: the
    // terminal's modes alone would say "waiting" while the key is unread.
    Session s = start_in_terminal(
        {"sh", "-c",
         "stty raw -echo; for p in A B; do printf '%s> ' $p; sleep 0.3; k=$(dd bs=1 count=1 2>/dev/null); "
         "printf '<%s>\\r\\n' \"$k\"; done; stty sane"});
    wait_for_key_read(s);
    send_keys(s, "a");
    // Returning too early would show "A>" alone, with the key still in the terminal's input queue.
    Screen after = wait_for_key_read(s);
    EXPECT_EQ(after.row_text(0), "A> <a>") << after.dump();
    EXPECT_EQ(after.row_text(1), "B>");
    send_keys(s, "b");
    EXPECT_EQ(wait_exit(s).screen.row_text(1), "B> <b>");
}

TEST(ScreenHarness, SessionWaitsFailLoudly) {
    Session waiting = start_in_terminal({"sh", "-c", "printf ready; exec sleep 30"});
    EXPECT_THROW(wait_for_text(waiting, "never shown", 300), TimeoutError);

    Session ended = start_in_terminal({"printf", "done"});
    // The timeout is caught first, so that it cannot pass for the runtime_error wanted below.
    try {
        wait_for_text(ended, "never shown");
        ADD_FAILURE() << "no error";
    } catch (const TimeoutError&) {
        ADD_FAILURE() << "an ended program should be reported at once, not as a timeout";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("done"), std::string::npos) << e.what();
    }
}
