// Screen harness: runs a program in a pseudo-terminal of its own (so that
// /dev/tty in the child is that terminal), parses every byte it writes with
// libvterm, and hands back the screen as a person would see it: the character
// and colours of every cell, the cursor, and what scrolled off the top.
//
// Two ways to drive a program:
//   run_in_terminal   one call: start, answer prompts from a key script,
//                     wait for the exit, return the final screen.
//   start_in_terminal a Session for step-by-step tests: send keys, wait for
//                     text, take snapshots, wait for the exit.
//
// Every wait is bounded. When a deadline passes, the child's whole process
// group is killed and a TimeoutError is thrown whose message shows the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// One character cell.
//   ch     Unicode code point; 0 for a cell that was never written and for
//          the right half of a wide character.
//   marks  the combining characters drawn on ch, in order.
//   width  2 for a wide character, 0 for its right half, else 1.
//   fg/bg  palette index as set by SGR (30-37 -> 0-7, 90-97 -> 8-15,
//          40-47 -> 0-7, 100-107 -> 8-15, 38;5;n -> n); -1 for the
//          terminal's default colour; -2 for a direct (RGB) colour.
struct Cell {
    uint32_t ch = 0;
    std::u32string marks;
    int width = 1;
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool reverse = false;
};

// The program's DOS colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 light grey, 8 dark grey ... 15 white) of a cell's
// foreground, undoing its mapping to SGR (DOS n -> 30 + ansi(n & 7), or
// 90 + ansi(n & 7) for n >= 8, with ansi = {0,4,2,6,1,5,3,7}).
// Returns -1 for the default colour and for colours outside the palette.
int dos_colour(const Cell& c);

// The SGR foreground parameter the program sends for DOS colour n (0-15).
int sgr_for_dos(int n);

// Code page 437. Bytes 0x20-0x7E are ASCII; 0x80-0xFF are the code page's
// glyphs (box rules, blocks, accented letters). Control bytes have no glyph.
uint32_t cp437_to_unicode(uint8_t b);       // control bytes map to themselves
int unicode_to_cp437(uint32_t cp);          // -1 when the code page lacks it
std::string cp437_to_utf8(std::string_view bytes);  // control bytes copied as they are
std::string utf8_encode(uint32_t cp);

struct Pos {
    int row = -1;
    int col = -1;
    bool found() const { return row >= 0; }
};

// The terminal's contents at one moment.
struct Screen {
    int rows = 0;
    int cols = 0;
    std::vector<Cell> cells;       // rows * cols, row by row
    int cur_row = 0;
    int cur_col = 0;
    bool cursor_visible = true;
    std::vector<std::string> scrolled_off;  // rows pushed off the top, oldest first (as row_text)

    const Cell& at(int r, int c) const;     // throws std::out_of_range outside the window
    int dos_colour_at(int r, int c) const { return dos_colour(at(r, c)); }

    // A row as UTF-8; empty cells read as spaces, the right half of a wide
    // character reads as nothing, and trailing blanks are cut.
    std::string row_text(int r) const;
    // The same row as code page 437 bytes, for comparing with the program's
    // own byte strings; a character the code page lacks reads as '?'.
    std::string row_cp437(int r) const;
    // One character per cell of row_text(r): the hex digit of the cell's DOS
    // colour ('0'-'9', 'A'-'F'), or '-' for the default colour.
    std::string row_attrs(int r) const;
    // Every row as row_text, joined with '\n'; trailing empty rows are cut.
    std::string text() const;

    // First occurrence of UTF-8 text inside one row (row-major order); the
    // column counts cells, not bytes.
    Pos find(std::string_view utf8) const;
    bool contains(std::string_view utf8) const { return find(utf8).found(); }
    bool empty() const;            // no cell holds anything but a blank

    // Rows with numbers, and the cursor: for failure messages.
    std::string dump() const;
};

// A key (or any bytes) for the script of run_in_terminal. It is written to the
// terminal as one write, once all of these hold:
//   - after_text is empty or is on the screen;
//   - nothing has been written and no key sent for RunOptions::quiet_ms;
//   - if when_reading: the program waits for one key: the terminal has no
//     echo and no line editing, and every key sent before has been read (the
//     quiet period counts from that read). A line-mode read (a shell's
//     `read`) needs when_reading = false.
struct Key {
    std::string bytes;
    std::string after_text;
    bool when_reading = true;
};

struct RunOptions {
    std::string cwd;                  // empty: the test's own
    // Environment: the test's own, without LANG, LC_*, TERM, COLUMNS and
    // LINES; then LANG=locale (unless empty) and TERM=term; then env, where
    // "NAME=VALUE" sets and a bare "NAME" removes.
    std::string locale = "C.UTF-8";
    std::string term = "xterm";
    std::vector<std::string> env;
    int rows = 25;
    int cols = 80;
    std::vector<Key> keys;            // run_in_terminal only
    int quiet_ms = 50;                // before each key of the script
    int timeout_ms = 10000;           // the whole run, from the start
    // Standard output / error to a file of the harness instead of the
    // terminal; the file's contents come back in RunResult.
    bool stdout_to_file = false;
    bool stderr_to_file = false;
    // false: no terminal at all. The child has no controlling terminal (so
    // /dev/tty cannot be opened), standard input is /dev/null, and standard
    // output and error always go to files; the screen stays empty.
    bool terminal = true;
};

struct RunResult {
    int exit_code = -1;               // 128 + signal number when killed by a signal
    int term_signal = 0;              // 0 on a normal exit
    Screen screen;
    std::string stdout_bytes;         // only when redirected to a file
    std::string stderr_bytes;         // only when redirected to a file
    std::string transcript;           // every byte written to the terminal, as it came
    size_t keys_sent = 0;             // of RunOptions::keys; fewer when the program ended first
};

struct TimeoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs argv[0] (searched in PATH) with the options, answering the key script
// in order, until the program has exited and everything it wrote has been
// read. Processes it leaves running in its process group are killed then.
// Throws TimeoutError after RunOptions::timeout_ms, std::runtime_error when
// the terminal or the child cannot be set up. A program that cannot be
// executed exits with 127.
RunResult run_in_terminal(const std::vector<std::string>& argv, const RunOptions& opts = {});

// A running program, for step-by-step tests. Destroying a Session kills the
// child's process group if it is still running. The session's deadline is
// RunOptions::timeout_ms from its start; each wait below ends at the earlier
// of that deadline and its own timeout_ms (negative: none of its own).
struct SessionState;
struct Session {
    std::unique_ptr<SessionState> s;
    Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();
};

Session start_in_terminal(const std::vector<std::string>& argv, const RunOptions& opts = {});
void send_keys(Session& s, std::string_view bytes);
// Returns the screen once the text is on it. Throws std::runtime_error
// (not TimeoutError) as soon as the program has ended without showing it.
Screen wait_for_text(Session& s, std::string_view utf8, int timeout_ms = -1);
// Returns the screen once nothing has been written for quiet_ms.
Screen wait_for_quiet(Session& s, int quiet_ms = 50, int timeout_ms = -1);
// Returns the screen once the program waits for a key (no echo, no line
// editing, every key sent has been read) and has been quiet for quiet_ms
// since. Quiet is a heuristic: to see the effect of a key for certain, wait
// for text that it produces.
Screen wait_for_key_read(Session& s, int quiet_ms = 50, int timeout_ms = -1);
// The screen as it is now, after reading whatever is pending.
Screen snapshot(Session& s);
// Waits for the exit and the last output; the session is finished afterwards.
RunResult wait_exit(Session& s, int timeout_ms = -1);

}  // namespace harness
