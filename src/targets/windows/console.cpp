// Windows console: the screen buffer behind CONOUT$, written cell by cell
// through the screen-buffer calls (WriteConsoleA would turn LF into CR LF and
// interpret the other control bytes its own way). The layer keeps the cursor
// itself and paints each run of bytes of one attribute on one row with one
// call. The screen is the console's window; scrolling moves the window's
// contents. Keys come from CONIN$ as key-down events.
//
// With no console at all (every handle redirected, or a detached process) the
// bytes go to standard error as they are, without colour, and keys are read
// from standard input; the program runs just the same.
#include "platform/platform.h"
#include "targets/hosted/hosted.h"
#include "targets/windows/win.h"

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

UINT saved_cp = 0;
CONSOLE_CURSOR_INFO saved_cursor;
bool cursor_saved = false;

// One run of painted bytes waiting to be written: same row, same attribute.
char run[256];
DWORD run_len = 0;
COORD run_at;
uint8_t run_attr = 7;

// A held key repeats: the event's remaining repeats are handed out first.
uint8_t repeat_char = 0;
WORD repeat_left = 0;

void start() {
    if (started) return;
    started = true;
    out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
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
        cursor_saved = GetConsoleCursorInfo(out, &saved_cursor) != 0;
    }
    in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode;
    if (in != INVALID_HANDLE_VALUE && !GetConsoleMode(in, &mode)) {
        CloseHandle(in);
        in = INVALID_HANDLE_VALUE;
    }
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
    WriteConsoleOutputCharacterA(out, run, run_len, run_at, &done);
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

void put_byte(uint8_t c) {
    switch (c) {
    case 13: flush_run(); cx = win.Left; return;
    case 10: line_down(); return;
    case 8:
        flush_run();
        if (cx > win.Left) --cx;
        return;
    case 7: flush_run(); Beep(3000, 100); return;
    default:
        if (run_len && (run_attr != attr || run_len == sizeof run)) flush_run();
        if (!run_len) {
            run_at.X = cx;
            run_at.Y = cy;
            run_attr = attr;
        }
        run[run_len++] = char(c);
        if (++cx > win.Right) {
            cx = win.Left;
            line_down();
        }
    }
}

} // namespace

void win_console_flush() {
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
    if (out == INVALID_HANDLE_VALUE) {
        plain_write(s, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) put_byte(uint8_t(s[i]));
    win_console_flush();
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

uint8_t con_key() {
    start();
    win_console_flush();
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

void con_quiet(bool on) {
    start();
    quiet = on;
}

bool out_write(const char *s, uint32_t n) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    return WriteFile(h, s, n, &put, nullptr) && put == n;
}

// The console's own attributes are its colours.
void con_colour(uint8_t) {}

void con_closing(uint16_t) {
    start();
    quiet = false;
}

// The console keeps its screen; without one the bytes go to standard error
// as they are, as before.
bool con_is_stream() { return false; }
