// Windows console: the screen buffer behind CONOUT$, written cell by cell
// through the wide screen-buffer calls (WriteConsoleW would turn LF into CR LF
// and interpret the other control bytes its own way). The layer keeps the
// cursor itself and paints each run of cells of one attribute on one row with
// one call: code page 437 bytes as the console itself reads them in that code
// page, UTF-8 text (con_write_text) as its characters. The screen is the
// console's window; scrolling moves the window's contents. Keys come from
// CONIN$ as key-down events.
//
// Text takes the columns hosted::text_char gives each character, as on
// POSIX, so that the view's columns line up alike: a wide character, or one
// beyond the BMP, is written alone at its cell (the console draws it over
// the cells it takes) and never split by the wrap; a combining mark is put
// together with the letter before it where Unicode has the pair as one
// character, and left out where it has not (a cell holds one).
//
// A standard output that is redirected (a pipe, a file, the null device)
// gets the screen's text as plain lines in UTF-8 instead, as the POSIX build
// writes them (hosted/lines.h): each line once, in the form it has when its
// line feed comes, trailing blanks cut, "\n" at its end, and a failure's
// closing message to standard error as well. The console, if there is one,
// is left as it is; keys still come from it.
//
// With no console and no standard output (a detached process) the bytes go
// to standard error as they are, without colour, and keys are read from
// standard input; the program runs just the same.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/hosted/lines.h"
#include "platform/hosted/text.h"
#include "platform/windows/win.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

namespace {

bool started = false;
HANDLE out = INVALID_HANDLE_VALUE;   // console screen buffer, or none
HANDLE in = INVALID_HANDLE_VALUE;    // console input, or none
HANDLE plain = INVALID_HANDLE_VALUE; // standard error when there is no console

SMALL_RECT win;                      // the window in buffer coordinates
SHORT cx = 0, cy = 0;                // cursor, in buffer coordinates
uint8_t attr = 7;
bool quiet = false;                  // writes are dropped
bool was_quiet = false;              // the run was quiet

// The stream of plain lines, when standard output is redirected.
bool stream = false;
HANDLE lines_out = INVALID_HANDLE_VALUE;   // standard output
HANDLE lines_err = INVALID_HANDLE_VALUE;   // standard error, unless it is the same file
bool lines_gone = false;             // a write failed: nothing more goes there
bool err_copy = false;               // a failure's lines go to standard error too
bool err_only = false;               // ... and there alone (a quiet run's failure)
hosted::Line line;
unsigned col = 0;
char rendered[sizeof line.text * hosted::Line::GLYPH_BYTES + 2];

UINT saved_cp = 0;
CONSOLE_CURSOR_INFO saved_cursor;
bool cursor_saved = false;

// One run of painted cells waiting to be written: same row, same attribute,
// a UTF-16 unit a cell.
wchar_t run[256];
DWORD run_len = 0;
COORD run_at;
uint8_t run_attr = 7;

// The characters of code page 437, as the console reads its bytes there.
wchar_t cp437[256];

// A held key repeats: the event's remaining repeats are handed out first.
uint8_t repeat_char = 0;
WORD repeat_left = 0;

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// A handle that leads to a console (GetFileType says character device for the
// null device too, but only a console has a mode).
bool is_console(HANDLE h) {
    DWORD mode;
    return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// Both handles are the same file (standard error sent where standard output goes).
bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

bool write_all(HANDLE h, const char *p, DWORD n) {
    DWORD done;
    while (n) {
        if (!WriteFile(h, p, n, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

// Opens the stream when standard output is redirected; true if it is.
bool open_stream() {
    HANDLE o = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!usable(o) || is_console(o)) return false;
    lines_out = o;
    HANDLE e = GetStdHandle(STD_ERROR_HANDLE);
    if (usable(e) && !same_file(o, e)) lines_err = e;
    return true;
}

// The console's input ("CONIN$") or screen buffer ("CONOUT$"); none
// (INVALID_HANDLE_VALUE) without a console.
HANDLE open_console(const char *name) {
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    DWORD mode;
    if (h != INVALID_HANDLE_VALUE && !GetConsoleMode(h, &mode)) {
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    return h;
}

void start() {
    if (started) return;
    started = true;
    stream = open_stream();
    if (stream) out = INVALID_HANDLE_VALUE;
    else out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out != INVALID_HANDLE_VALUE && !GetConsoleScreenBufferInfo(out, &info)) {
        CloseHandle(out);
        out = INVALID_HANDLE_VALUE;
    }
    if (out == INVALID_HANDLE_VALUE) {
        plain = GetStdHandle(STD_ERROR_HANDLE);
        if (plain == nullptr) plain = INVALID_HANDLE_VALUE;
    } else {
        win = info.srWindow;
        cx = info.dwCursorPosition.X;
        cy = info.dwCursorPosition.Y;
        // The user may have scrolled the window away from the cursor.
        if (cx < win.Left || cx > win.Right) cx = win.Left;
        if (cy < win.Top) cy = win.Top;
        if (cy > win.Bottom) cy = win.Bottom;
        saved_cp = GetConsoleOutputCP();
        SetConsoleOutputCP(437);
        char bytes[256];
        for (int i = 0; i < 256; ++i) bytes[i] = char(i);
        if (MultiByteToWideChar(437, 0, bytes, 256, cp437, 256) != 256)
            for (int i = 0; i < 256; ++i) cp437[i] = wchar_t(i);
        cursor_saved = GetConsoleCursorInfo(out, &saved_cursor) != 0;
    }
    in = open_console("CONIN$");
}

// A write of the screen's text failed (its reader went away, its disk is
// full): nothing more goes there, standard error says why, and the run ends
// with 3, its clean-up done.
void lines_failed() {
    DWORD why = GetLastError();
    lines_gone = true;
    hosted::break_note_output();
    if (lines_err == INVALID_HANDLE_VALUE) return;
    char msg[160];
    int n = snprintf(msg, sizeof msg, "zoraxw: the screen's text cannot be written: system error %lu\n",
                     (unsigned long)why);
    if (n > 0) write_all(lines_err, msg, DWORD(size_t(n) < sizeof msg ? n : int(sizeof msg - 1)));
}

// Sends the stream's line, trailing blanks cut, and starts a new one.
void end_line() {
    unsigned n = line.trimmed();
    DWORD len = line.plain(n, true, rendered);
    rendered[len++] = '\n';
    bool to_err = err_copy && lines_err != INVALID_HANDLE_VALUE && n;
    if (!(to_err && err_only) && !lines_gone && !write_all(lines_out, rendered, len)) lines_failed();
    if (to_err) write_all(lines_err, rendered, len);
    line.len = 0;
}

void plain_write(const char *p, DWORD n) {
    DWORD done;
    while (n && plain != INVALID_HANDLE_VALUE) {
        if (!WriteFile(plain, p, n, &done, nullptr) || done == 0) return;
        p += done;
        n -= done;
    }
}

void flush_run() {
    if (!run_len) return;
    DWORD done;
    WriteConsoleOutputCharacterW(out, run, run_len, run_at, &done);
    FillConsoleOutputAttribute(out, run_attr, run_len, run_at, &done);
    run_len = 0;
}

void place_cursor() {
    COORD c = {cx, cy};
    SetConsoleCursorPosition(out, c);
}

// The window's contents move up one row; the bottom row comes in blank. The
// rows below the top are moved onto it (a destination above the buffer's
// first row is refused by some consoles).
void scroll_up() {
    flush_run();
    if (win.Top == win.Bottom) {
        DWORD done;
        COORD at = {win.Left, win.Top};
        FillConsoleOutputCharacterA(out, ' ', DWORD(win.Right - win.Left + 1), at, &done);
        FillConsoleOutputAttribute(out, 7, DWORD(win.Right - win.Left + 1), at, &done);
        return;
    }
    SMALL_RECT area = win;
    area.Top = SHORT(win.Top + 1);
    COORD dest = {win.Left, win.Top};
    CHAR_INFO fill;
    fill.Char.AsciiChar = ' ';
    fill.Attributes = 7;
    ScrollConsoleScreenBufferA(out, &area, &win, dest, &fill);
}

void line_down() {
    flush_run();
    if (cy < win.Bottom) ++cy;
    else scroll_up();
}

// Paints one cell at the cursor.
void put_cell(wchar_t w) {
    if (run_len && (run_attr != attr || run_len == sizeof run / sizeof run[0])) flush_run();
    if (!run_len) {
        run_at.X = cx;
        run_at.Y = cy;
        run_attr = attr;
    }
    run[run_len++] = w;
    if (++cx > win.Right) {
        cx = win.Left;
        line_down();
    }
}

void put_byte(uint8_t c) {
    switch (c) {
    case 13: flush_run(); cx = win.Left; return;
    case 10: line_down(); return;
    case 8:
        flush_run();
        if (cx > win.Left) --cx;
        return;
    case 7: flush_run(); Beep(3000, 100); return;
    default: put_cell(cp437[c]);
    }
}

// The text character last painted on the console, where a mark that follows
// may join it.
struct Painted {
    bool valid = false;
    COORD at = {0, 0};
    wchar_t w = 0;
};

// Paints one character of text (its UTF-16 units, the columns it takes).
void put_text(const wchar_t *w, unsigned units, unsigned columns, Painted &last) {
    if (columns == 0) {
        // A mark: the letter before it and the mark as one character.
        if (!last.valid || units != 1) return;
        wchar_t pair[2] = {last.w, w[0]}, one[4];
        if (FoldStringW(MAP_PRECOMPOSED, pair, 2, one, 4) != 1) return;
        last.w = one[0];
        if (run_len && run_at.Y == last.at.Y && last.at.X >= run_at.X && DWORD(last.at.X - run_at.X) < run_len) {
            run[last.at.X - run_at.X] = one[0];
            return;
        }
        DWORD done;
        WriteConsoleOutputCharacterW(out, one, 1, last.at, &done);
        return;
    }
    if (units == 1 && columns == 1) {
        last = {true, {cx, cy}, w[0]};
        put_cell(w[0]);
        return;
    }
    flush_run();
    if (cx + SHORT(columns) - 1 > win.Right && cx > win.Left) {
        cx = win.Left;
        line_down();
    }
    COORD at = {cx, cy};
    DWORD done;
    WriteConsoleOutputCharacterW(out, w, units, at, &done);
    FillConsoleOutputAttribute(out, attr, columns, at, &done);
    last.valid = false;
    cx = SHORT(cx + columns);
    if (cx > win.Right) {
        cx = win.Left;
        line_down();
    }
}

} // namespace

void win_console_flush() {
    if (stream && line.len) end_line();
    if (out == INVALID_HANDLE_VALUE) return;
    flush_run();
    place_cursor();
}

void win_console_restore() {
    if (out == INVALID_HANDLE_VALUE) return;
    if (saved_cp) SetConsoleOutputCP(saved_cp);
    if (cursor_saved) SetConsoleCursorInfo(out, &saved_cursor);
}

void con_set_attr(uint8_t a) {
    start();
    attr = a & 15;
}

void con_write_n(const char *s, uint32_t n) {
    start();
    hosted::poll_break();
    if (quiet) return;
    if (stream) {
        for (uint32_t i = 0; i < n; ++i) hosted::line_byte(line, col, uint8_t(s[i]), attr, end_line);
        return;
    }
    if (out == INVALID_HANDLE_VALUE) {
        plain_write(s, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) put_byte(uint8_t(s[i]));
    win_console_flush();
}

namespace {

// One character of text as this console shows it: a substitute is '?'.
struct Shown {
    hosted::TextChar c;
    const char *bytes;
    uint32_t n;
};

Shown shown_char(const char *s, uint32_t n) {
    hosted::TextChar c = hosted::text_char(s, n);
    if (c.substitute) return {c, "?", 1};
    return {c, s, c.len};
}

} // namespace

void con_write_text(const char *s, uint32_t n) {
    start();
    hosted::poll_break();
    if (quiet) return;
    Painted last;
    for (uint32_t i = 0; i < n;) {
        Shown t = shown_char(s + i, n - i);
        i += t.c.len;
        unsigned columns = t.c.substitute ? 1 : t.c.columns;
        if (stream) {
            hosted::line_char(line, col, t.bytes, t.n, columns, attr, end_line);
        } else if (out == INVALID_HANDLE_VALUE) {
            plain_write(t.bytes, t.n);
        } else {
            wchar_t w[2] = {L'?', 0};
            unsigned units = 1;
            if (!t.c.substitute && t.c.code >= 0x10000) {
                w[0] = wchar_t(0xD800 + ((t.c.code - 0x10000) >> 10));
                w[1] = wchar_t(0xDC00 + ((t.c.code - 0x10000) & 0x3FF));
                units = 2;
            } else if (!t.c.substitute) {
                w[0] = wchar_t(t.c.code);
            }
            put_text(w, units, columns, last);
        }
    }
    if (out != INVALID_HANDLE_VALUE && !stream) win_console_flush();
}

uint32_t con_text_columns(const char *s, uint32_t n) {
    uint32_t columns = 0;
    for (uint32_t i = 0; i < n;) {
        hosted::TextChar c = hosted::text_char(s + i, n - i);
        i += c.len;
        columns += c.substitute ? 1 : c.columns;
    }
    return columns;
}

void con_write(const char *s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    con_write_n(s, n);
}

void con_putc(char c) { con_write_n(&c, 1); }

void con_clear() {
    start();
    if (quiet) return;
    if (stream && line.len) end_line();
    col = 0;
    if (out == INVALID_HANDLE_VALUE) return;
    flush_run();
    DWORD width = DWORD(win.Right - win.Left + 1), done;
    for (SHORT row = win.Top; row <= win.Bottom; ++row) {
        COORD at = {win.Left, row};
        FillConsoleOutputCharacterA(out, ' ', width, at, &done);
        FillConsoleOutputAttribute(out, attr, width, at, &done);
    }
    cx = win.Left;
    cy = win.Top;
    place_cursor();
}

void con_cursor(uint8_t shape) {
    start();
    if (out == INVALID_HANDLE_VALUE) return;
    CONSOLE_CURSOR_INFO ci;
    ci.dwSize = 25;
    ci.bVisible = shape ? TRUE : FALSE;
    SetConsoleCursorInfo(out, &ci);
}

namespace {

// The next key: from the console, or without one the next byte of standard input.
uint8_t read_key() {
    if (repeat_left) {
        --repeat_left;
        return repeat_char;
    }
    if (in == INVALID_HANDLE_VALUE) {
        // No console: the next byte of standard input. At its end every
        // question gets the answer Enter or ESC would give (ESC leaves the
        // help menu; a prompt takes it as its default).
        HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        uint8_t c;
        DWORD got = 0;
        if (h == nullptr || h == INVALID_HANDLE_VALUE || !ReadFile(h, &c, 1, &got, nullptr) || got != 1)
            return 27;
        return c;
    }
    for (;;) {
        INPUT_RECORD r;
        DWORD got = 0;
        // A break while a key is awaited is handled at once.
        while (WaitForSingleObject(in, 100) == WAIT_TIMEOUT) hosted::poll_break();
        hosted::poll_break();
        if (!ReadConsoleInputA(in, &r, 1, &got)) return 0;
        if (got != 1 || r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
        const KEY_EVENT_RECORD &k = r.Event.KeyEvent;
        switch (k.wVirtualKeyCode) {
        case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
        case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
        case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
        case VK_LMENU: case VK_RMENU:
            continue;   // a modifier alone is no key press
        }
        // ESC may arrive without its character.
        uint8_t c = k.wVirtualKeyCode == VK_ESCAPE ? 27 : uint8_t(k.uChar.AsciiChar);
        if (k.wRepeatCount > 1) {
            repeat_char = c;
            repeat_left = WORD(k.wRepeatCount - 1);
        }
        return c;
    }
}

// The console behind a stream, where the question is shown while its key is
// awaited (its text is the stream's line so far); none without one.
HANDLE asking() {
    static HANDLE h = INVALID_HANDLE_VALUE;
    static bool opened = false;
    if (opened) return h;
    opened = true;
    if (in != INVALID_HANDLE_VALUE) h = open_console("CONOUT$");
    return h;
}

} // namespace

uint8_t con_key() {
    start();
    if (!stream) {
        win_console_flush();
        return read_key();
    }
    HANDLE ask = line.len && !quiet ? asking() : INVALID_HANDLE_VALUE;
    DWORD shown = 0;
    if (ask != INVALID_HANDLE_VALUE) {
        shown = line.plain(line.len, false, rendered);
        write_all(ask, rendered, shown);
    }
    uint8_t c = read_key();
    if (shown) {
        // Wipe the question on the console.
        write_all(ask, "\r", 1);
        for (DWORD i = 0; i < shown; ++i) write_all(ask, " ", 1);
        write_all(ask, "\r", 1);
    }
    if (line.len && !quiet) {
        // The stream keeps the question with the answer given.
        line.answer(col, c, attr);
        end_line();
        col = 0;
    }
    return c;
}

void con_quiet(bool on) {
    start();
    quiet = on;
    if (on) was_quiet = true;
}

// A console is given the names' characters through the wide call; a file or
// a pipe gets their UTF-8 bytes as they are, the bytes zorax writes, which
// no code page could hold for every name.
bool out_write(const char *s, uint32_t n) {
    start();
    if (stream && line.len) end_line();   // what the console wrote before stays before
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    if (is_console(h)) {
        std::wstring w = win_shown(s, n);
        return WriteConsoleW(h, w.data(), DWORD(w.size()), &put, nullptr) && put == w.size();
    }
    return WriteFile(h, s, n, &put, nullptr) && put == n;
}

// The console's own attributes are its colours.
void con_colour(uint8_t) {}

void con_closing(uint16_t status) {
    start();
    quiet = false;
    err_copy = stream && status != 0;
    // A quiet run's failure: the error once, on standard error.
    err_only = err_copy && was_quiet;
}

// The console keeps its screen; without one and without a standard output
// the bytes go to standard error as they are.
bool con_is_stream() {
    start();
    return stream;
}
