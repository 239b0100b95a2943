// POSIX console. Two ways to show the program's screen:
//
// - Screen: standard output is the terminal (/dev/tty) and the terminal can
//   move its cursor. Attributes become SGR colours (none under NO_COLOR), and
//   the cursor column is tracked here so that the control bytes behave
//   exactly as on the DOS screen (autowrap is switched off and the wrap is
//   made explicitly).
// - Stream: standard output is a pipe or a file, or TERM=dumb. The screen's
//   text goes to standard output as plain lines: each line is sent once, in
//   the form it has when its line feed comes (so a progress line rewritten
//   with CR shows only as its closing line), with trailing blanks cut and a
//   plain "\n" at its end, and with no control sequence at all. The closing
//   message of a failure goes to standard error as well. Keys still come
//   from the terminal where there is one, and a question is shown there.
//
// Colours: on a terminal unless NO_COLOR is set or --color=never; with
// --color=always also in the stream. A terminal whose background is light
// (COLORFGBG names a light background colour) gets the darker shades, so
// that white, yellow and light cyan text stays readable.
//
// Code page 437 becomes UTF-8 on a UTF-8 locale and plain ASCII substitutes
// otherwise. A control byte that is painted (one in a stored name) becomes
// its glyph or a substitute, so the terminal never acts on it.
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
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

bool started = false;
bool stream = false;      // plain lines instead of a painted screen
int out_fd = -1;          // where the screen's text goes
int tty_fd = -1;          // the terminal, when there is one
int key_fd = -1;          // where keys come from; -1: none (end of input)
bool colour = false;      // SGR colours sent
uint8_t colour_mode = COLOUR_AUTO;
bool light_bg = false;    // the terminal's background is light
bool utf8 = false;
bool saved_ok = false;
bool out_gone = false;    // the reader of the stream went away
struct termios saved;
unsigned width = 80;
unsigned col = 0;
int cur_attr = -1;        // attribute last sent to the terminal
uint8_t attr = 7;         // attribute the program set
bool quiet = false;       // writes are dropped
bool err_copy = false;    // stream lines are copied to standard error too
bool err_only = false;    // ... and go there only (a quiet run's failure)
bool was_quiet = false;   // the run was quiet
int err_fd = -1;          // standard error, when it is not the stream's file
// A failure's closing message on a painted screen also goes to standard
// error as plain lines when that is not the terminal (2>log).
bool err_tee = false;
char err_line[512];
unsigned err_len = 0;

// Descriptors 0 to 2 that were closed when the process started (bit n for
// descriptor n); they hold the null device now and are not to be used.
unsigned closed_at_start = 0;

char buf[8192];
size_t used = 0;
uint64_t last_flush_ms = 0;

// The stream's current line as code page 437 bytes, one per column; a line
// longer than this is sent in pieces.
char line[1024];
uint8_t line_attr[sizeof line];   // each column's attribute, for a stream in colour
unsigned line_len = 0;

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

// Code page 437's glyphs for the control bytes 0..31 (127 is U+2302).
const uint16_t cp437_low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// The nearest ASCII character of each glyph 0x80..0xFF: letters without
// their accents, box rules as + - |, shades and blocks as blank, : and #,
// half blocks as _ | ^.
const char ascii_high[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--?" "?!<>"   // A0
    " :#|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#_||^"   // D0
    "aBGpSsutFOOd8fen"   // E0
    "=+><||/~o..vn2* ";  // F0
static_assert(sizeof ascii_high == 129);

char ascii_for(uint8_t c) {
    if (c == 0) return ' ';
    if (c < 0x20 || c == 0x7F) return '?';   // a control byte: never sent as it is
    if (c < 0x80) return char(c);
    return ascii_high[c - 0x80];
}

uint64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool write_fd(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

void flush() {
    if (used && !out_gone && !write_fd(out_fd, buf, used) && errno == EPIPE) out_gone = true;
    used = 0;
    last_flush_ms = now_ms();
}

void put_raw(const char *p, size_t n) {
    if (used + n > sizeof buf) flush();
    if (n > sizeof buf) {
        if (!out_gone) write_fd(out_fd, p, n);
        return;
    }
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

bool same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// COLORFGBG is "fg;bg" (or "fg;default;bg"): the last number is the
// background, and 7 and 9 to 15 are light.
bool background_is_light() {
    const char *s = getenv("COLORFGBG");
    if (!s) return false;
    const char *last = s;
    for (const char *p = s; *p; ++p)
        if (*p == ';') last = p + 1;
    char *end = nullptr;
    long bg = strtol(last, &end, 10);
    if (end == last || *end) return false;
    return bg == 7 || (bg >= 9 && bg <= 15);
}

void decide_colour() {
    light_bg = background_is_light();
    if (colour_mode == COLOUR_NEVER) colour = false;
    else if (colour_mode == COLOUR_ALWAYS) colour = true;
    else colour = !stream && getenv("NO_COLOR") == nullptr;
    cur_attr = -1;
}

void start() {
    if (started) return;
    started = true;
    utf8 = locale_is_utf8();
    tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char *term = getenv("TERM");
    bool dumb = term && strcmp(term, "dumb") == 0;
    bool out_open = !(closed_at_start & 2);
    stream = tty_fd < 0 || !out_open || !isatty(1) || dumb;
    if (!stream) {
        out_fd = key_fd = tty_fd;
        struct winsize ws;
        if (ioctl(tty_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
        put_raw("\x1b[?7l", 5);   // autowrap off: the wrap is ours
    } else {
        // A stream that nobody reads any more must not end the command: the
        // files matter more than the report.
        signal(SIGPIPE, SIG_IGN);
        out_fd = out_open ? 1 : -1;
        out_gone = !out_open;
        key_fd = tty_fd >= 0 ? tty_fd : (closed_at_start & 1) ? -1 : 0;
        if (!(closed_at_start & 4) && !(out_open && same_file(1, 2))) err_fd = 2;
    }
    if (key_fd >= 0) saved_ok = tcgetattr(key_fd, &saved) == 0;
    decide_colour();
}

// The SGR sequence of an attribute into seq (16 bytes); returns its length.
int attr_sequence(uint8_t a, char *seq) {
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int code;
    if (light_bg) {
        // Grey text is the terminal's own colour; white becomes black, and
        // the bright colours their darker shades (light cyan blue, as cyan
        // stands beside it).
        if (a == 7) code = 39;
        else if (a == 15) code = 30;
        else if (a == 11) code = 34;
        else code = 30 + ansi[a & 7];
    } else {
        code = ((a & 8) ? 90 : 30) + ansi[a & 7];
    }
    return snprintf(seq, 16, "\x1b[0;%dm", code);
}

void send_attr() {
    if (!colour || cur_attr == attr) return;
    char seq[16];
    put_raw(seq, size_t(attr_sequence(attr, seq)));
    cur_attr = attr;
}

// Appends the terminal's form of one painted byte to out (at least 3 bytes);
// returns its length.
unsigned glyph(uint8_t c, char *out) {
    if (!utf8) {
        out[0] = ascii_for(c);
        return 1;
    }
    if (c >= 0x20 && c < 0x7F) {
        out[0] = char(c);
        return 1;
    }
    uint16_t u = c < 0x20 ? cp437_low[c] : c == 0x7F ? 0x2302 : cp437_high[c - 0x80];
    if (u < 0x80) {
        out[0] = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (u >> 12));
    out[1] = char(0x80 | ((u >> 6) & 0x3F));
    out[2] = char(0x80 | (u & 0x3F));
    return 3;
}

// The first n columns of the stream's line in the terminal's form, into
// text (room for 3 bytes a column, and in colour 16 more for each column's
// colour and one reset); returns the length.
size_t render_line(unsigned n, char *text) {
    size_t len = 0;
    int shown = -1;
    for (unsigned i = 0; i < n; ++i) {
        if (colour && line_attr[i] != shown) {
            shown = line_attr[i];
            len += size_t(attr_sequence(line_attr[i], text + len));
        }
        len += glyph(uint8_t(line[i]), text + len);
    }
    if (shown >= 0) {
        memcpy(text + len, "\x1b[0m", 4);
        len += 4;
    }
    return len;
}

char rendered[sizeof line * 19 + 5];

// Sends the stream's line, trailing blanks cut, and starts a new one.
void end_line() {
    unsigned n = line_len;
    while (n && line[n - 1] == ' ') --n;
    size_t len = render_line(n, rendered);
    rendered[len++] = '\n';
    bool to_err = err_copy && err_fd >= 0 && n;
    if (!(to_err && err_only)) put_raw(rendered, len);
    if (to_err) write_fd(err_fd, rendered, len);
    line_len = 0;
    if (now_ms() - last_flush_ms >= 40) flush();
}

void stream_byte(uint8_t c) {
    switch (c) {
    case 13: col = 0; return;
    case 10: {
        // The next line starts in the same column, as on the screen.
        unsigned keep = col;
        end_line();
        for (unsigned i = 0; i < keep && i < sizeof line; ++i) {
            line[i] = ' ';
            line_attr[i] = 7;
        }
        line_len = keep < sizeof line ? keep : sizeof line;
        return;
    }
    case 8:
        if (col > 0) --col;
        return;
    case 7: return;
    default:
        if (col >= sizeof line) {
            // A line longer than the buffer goes out in pieces.
            unsigned keep = col;
            line_len = sizeof line;
            end_line();
            col = keep - sizeof line;
        }
        while (line_len < col) {
            line_attr[line_len] = 7;
            line[line_len++] = ' ';
        }
        line_attr[col] = attr;
        line[col++] = char(c);
        if (col > line_len) line_len = col;
    }
}

void line_down() {
    // At column 0 a plain newline does what ESC D does, and a log of the
    // terminal (script, ssh -t) keeps its line ends.
    if (col == 0) put_raw("\n", 1);
    else put_raw("\x1b" "D", 2);   // index: down one row, scroll at the bottom
}

void screen_byte(uint8_t c) {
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
    default: {
        send_attr();
        char g[3];
        put_raw(g, glyph(c, g));
        if (++col >= width) {
            put_raw("\r", 1);
            col = 0;
            line_down();
        }
    }
    }
}

// Raw mode for one key: no line editing, no echo. The interrupt and quit
// keys keep their meaning (a break); suspending is off, since the terminal
// would stay raw while the program is stopped.
bool enter_raw() {
    if (key_fd < 0 || !saved_ok) return false;
    struct termios raw = saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    return tcsetattr(key_fd, TCSANOW, &raw) == 0;
}

} // namespace

void posix_console_note_closed(unsigned mask) { closed_at_start = mask; }

void posix_console_flush() {
    if (!started) return;
    if (stream && line_len) end_line();
    flush();
}

// Puts the terminal back as it was: safe to call from a signal handler.
void posix_console_restore() {
    if (!started) return;
    if (!stream) {
        static const char reset[] = "\x1b[0m\x1b[?25h\x1b[?7h";
        if (write(out_fd, reset, sizeof reset - 1) < 0) { /* nothing to do */ }
    }
    if (saved_ok) tcsetattr(key_fd, TCSANOW, &saved);
}

void con_set_attr(uint8_t a) {
    start();
    attr = a & 15;
}

// A byte of a failure's closing message for standard error: plain lines,
// blank ones left out.
void err_byte(uint8_t c) {
    if (c == 13) return;
    if (c != 10) {
        if (err_len + 3 < sizeof err_line) err_len += glyph(c, err_line + err_len);
        return;
    }
    unsigned n = err_len;
    while (n && err_line[n - 1] == ' ') --n;
    if (n) {
        err_line[n++] = '\n';
        write_fd(2, err_line, n);
    }
    err_len = 0;
}

void con_write_n(const char *s, uint32_t n) {
    start();
    posix_poll_break();
    if (quiet) return;
    for (uint32_t i = 0; i < n; ++i) {
        if (stream) stream_byte(uint8_t(s[i]));
        else screen_byte(uint8_t(s[i]));
        if (err_tee) err_byte(uint8_t(s[i]));
    }
}

void con_write(const char *s) { con_write_n(s, uint32_t(strlen(s))); }

void con_putc(char c) { con_write_n(&c, 1); }

void con_clear() {
    start();
    if (quiet) return;
    if (stream) {
        if (line_len) end_line();
    } else {
        send_attr();
        put_raw("\x1b[H\x1b[2J", 7);
    }
    col = 0;
}

void con_cursor(uint8_t shape) {
    start();
    if (!stream && !quiet) put_raw(shape ? "\x1b[?25h" : "\x1b[?25l", 6);
}

void con_quiet(bool on) {
    start();
    quiet = on;
    if (on) was_quiet = true;
}

void con_colour(uint8_t mode) {
    colour_mode = mode;
    if (started) decide_colour();
}

void con_closing(uint16_t status) {
    start();
    quiet = false;
    err_copy = stream && status != 0;
    // A quiet run's failure: the error once, on standard error.
    err_only = err_copy && was_quiet;
    // Standard error on a terminal is taken to be the one the screen is on.
    err_tee = !stream && status != 0 && !(closed_at_start & 4) && !isatty(2);
}

bool con_is_stream() {
    start();
    return stream;
}

uint8_t con_key() {
    start();
    // In a stream the question is the line so far; where the stream is not
    // the terminal, the terminal shows it while the key is awaited.
    size_t shown = 0;   // columns of the question on the terminal
    bool ask_tty = stream && key_fd >= 0 && key_fd == tty_fd && !(out_fd >= 0 && same_file(out_fd, tty_fd));
    if (ask_tty && line_len) {
        shown = line_len;
        write_fd(tty_fd, rendered, render_line(line_len, rendered));
    }
    flush();
    bool tty_out = stream && !ask_tty && out_fd >= 0 && isatty(out_fd);
    if (tty_out && line_len && !quiet) {
        // The stream goes to the terminal (TERM=dumb): the question stands
        // there while the key is awaited.
        size_t len = render_line(line_len, rendered);
        if (!out_gone) write_fd(out_fd, rendered, len);
    }
    bool raw_ok = enter_raw();
    uint8_t c = 27;   // end of input: the answer Enter or ESC would give
    for (;;) {
        if (key_fd < 0) break;
        ssize_t r = read(key_fd, &c, 1);
        if (r == 1) break;
        if (r < 0 && errno == EINTR) {
            // A break while waiting: the terminal as it was, then the handler.
            if (raw_ok) tcsetattr(key_fd, TCSANOW, &saved);
            posix_poll_break();
            raw_ok = enter_raw();
            continue;
        }
        c = 27;
        break;
    }
    if (c == 27 && key_fd >= 0 && isatty(key_fd)) {
        // ESC alone is 27; ESC followed at once by more bytes is a key with
        // no character (arrow, function key): swallow the sequence.
        struct pollfd p = {key_fd, POLLIN, 0};
        bool seq = false;
        while (poll(&p, 1, 30) == 1) {
            uint8_t junk;
            if (read(key_fd, &junk, 1) != 1) break;
            seq = true;
        }
        if (seq) c = 0;
    }
    if (raw_ok) tcsetattr(key_fd, TCSANOW, &saved);
    if (ask_tty && shown) {
        // Wipe the question on the terminal.
        write_fd(tty_fd, "\r", 1);
        for (size_t i = 0; i < shown; ++i) write_fd(tty_fd, " ", 1);
        write_fd(tty_fd, "\r", 1);
    }
    if (stream && line_len && !quiet) {
        // The stream keeps the question with the answer given.
        if (c > 32 && c < 127) {
            while (line_len < col) {
                line_attr[line_len] = 7;
                line[line_len++] = ' ';
            }
            if (line_len + 2 <= sizeof line) {
                line_attr[line_len] = line_attr[line_len + 1] = attr;
                line[line_len++] = ' ';
                line[line_len++] = char(c);
            }
        }
        if (tty_out) {
            // The question is on the terminal already: only the rest goes.
            char g[3] = {' ', char(c), '\n'};
            size_t n = (c > 32 && c < 127) ? 3 : 0;
            if (!n) g[n++] = '\n';
            if (!out_gone) write_fd(out_fd, g, n);
            line_len = 0;
        } else {
            end_line();
        }
        col = 0;
    }
    return c;
}
