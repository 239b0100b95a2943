// POSIX console: the terminal at /dev/tty (standard error, without colour,
// when there is none). Attributes become SGR colours, code page 437 becomes
// UTF-8 on a UTF-8 locale, and the cursor column is tracked here so that the
// control bytes behave exactly as on the DOS screen (autowrap is switched off
// and the wrap is made explicitly).
#include "platform/platform.h"
#include "platform/posix/posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

int out_fd = -1;          // where screen output goes
int in_fd = -1;           // where keys come from
bool is_tty = false;      // colours and control sequences allowed
bool utf8 = false;
bool started = false;
bool saved_ok = false;
struct termios saved;
unsigned width = 80;
unsigned col = 0;
int cur_attr = -1;        // attribute last sent to the terminal
uint8_t attr = 7;         // attribute the program set

char buf[8192];
size_t used = 0;
uint64_t last_flush_ms = 0;

const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void raw_write(const char *p, size_t n) {
    while (n) {
        ssize_t w = write(out_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;   // the console is gone; nothing sensible to report it on
        }
        p += w;
        n -= size_t(w);
    }
}

void flush() {
    if (used) raw_write(buf, used);
    used = 0;
    last_flush_ms = now_ms();
}

void put_raw(const char *p, size_t n) {
    if (used + n > sizeof buf) flush();
    memcpy(buf + used, p, n);
    used += n;
}

bool locale_is_utf8() {
    const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *v : vars) {
        const char *s = getenv(v);
        if (s && *s) return strcasestr(s, "utf-8") || strcasestr(s, "utf8");
    }
    return false;
}

void start() {
    if (started) return;
    started = true;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        out_fd = in_fd = fd;
        is_tty = true;
        struct winsize ws;
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
        saved_ok = tcgetattr(fd, &saved) == 0;
        put_raw("\x1b[?7l", 5);   // autowrap off: the wrap is ours
    } else {
        out_fd = 2;
        in_fd = 0;
    }
    utf8 = locale_is_utf8();
}

void send_attr() {
    if (!is_tty || cur_attr == attr) return;
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    char seq[16];
    int base = (attr & 8) ? 90 : 30;
    int n = snprintf(seq, sizeof seq, "\x1b[0;%dm", base + ansi[attr & 7]);
    put_raw(seq, size_t(n));
    cur_attr = attr;
}

// Code page 437's glyphs for the control bytes 0..31 and 127, which are
// painted like any other byte (a stored file name may hold them).
const uint16_t cp437_low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

void put_glyph(uint8_t c) {
    bool control = c < 0x20 || c == 0x7F;
    if (control && is_tty && !utf8) c = '?';   // never let the terminal act on it
    if ((c < 0x80 && !(control && utf8)) || !utf8) {
        char ch = char(c);
        put_raw(&ch, 1);
        return;
    }
    uint16_t u = c < 0x20 ? cp437_low[c] : c == 0x7F ? 0x2302 : cp437_high[c - 0x80];
    char out[3];
    if (u < 0x800) {
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        put_raw(out, 2);
    } else {
        out[0] = char(0xE0 | (u >> 12));
        out[1] = char(0x80 | ((u >> 6) & 0x3F));
        out[2] = char(0x80 | (u & 0x3F));
        put_raw(out, 3);
    }
}

void line_down() {
    if (is_tty) put_raw("\x1b" "D", 2);   // index: down one row, scroll at the bottom
    else put_raw("\n", 1);
}

void put_byte(uint8_t c) {
    switch (c) {
    case 13:
        put_raw("\r", 1);
        col = 0;
        // Progress lines end in a bare CR; let them show now and then.
        if (now_ms() - last_flush_ms >= 40) flush();
        return;
    case 10: line_down(); return;
    case 8:
        if (col > 0) { put_raw("\b", 1); --col; }
        return;
    case 7: put_raw("\a", 1); return;
    default:
        send_attr();
        put_glyph(c);
        if (++col >= width) {
            put_raw("\r", 1);
            line_down();
            col = 0;
        }
    }
}

} // namespace

void posix_console_flush() {
    if (started) flush();
}

// Puts the terminal back as it was: safe to call from a signal handler.
void posix_console_restore() {
    if (!started) return;
    if (is_tty) {
        static const char reset[] = "\x1b[0m\x1b[?25h\x1b[?7h";
        if (write(out_fd, reset, sizeof reset - 1) < 0) { /* nothing to do */ }
        if (saved_ok) tcsetattr(in_fd, TCSANOW, &saved);
    }
}

void con_set_attr(uint8_t a) {
    start();
    attr = a & 15;
}

void con_write_n(const char *s, uint32_t n) {
    start();
    posix_poll_break();
    for (uint32_t i = 0; i < n; ++i) put_byte(uint8_t(s[i]));
}

void con_write(const char *s) { con_write_n(s, uint32_t(strlen(s))); }

void con_putc(char c) { con_write_n(&c, 1); }

void con_clear() {
    start();
    if (is_tty) {
        send_attr();
        put_raw("\x1b[H\x1b[2J", 7);
    }
    col = 0;
}

void con_cursor(uint8_t shape) {
    start();
    if (is_tty) put_raw(shape ? "\x1b[?25h" : "\x1b[?25l", 6);
}

uint8_t con_key() {
    start();
    flush();
    struct termios raw;
    bool raw_ok = false;
    if (is_tty && saved_ok) {
        raw = saved;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | ISTRIP);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_ok = tcsetattr(in_fd, TCSANOW, &raw) == 0;
    }
    uint8_t c = 0;
    for (;;) {
        ssize_t r = read(in_fd, &c, 1);
        if (r == 1) break;
        if (r < 0 && errno == EINTR) {
            posix_poll_break();   // a break while a key is awaited is handled at once
            continue;
        }
        c = 0;   // no more input: an answer with no character
        break;
    }
    if (c == 27 && is_tty) {
        // ESC alone is 27; ESC followed at once by more bytes is a key with
        // no character (arrow, function key): swallow the sequence.
        struct pollfd p = {in_fd, POLLIN, 0};
        bool seq = false;
        while (poll(&p, 1, 30) == 1) {
            uint8_t junk;
            if (read(in_fd, &junk, 1) != 1) break;
            seq = true;
        }
        if (seq) c = 0;
    }
    if (raw_ok) tcsetattr(in_fd, TCSANOW, &saved);
    return c;
}
