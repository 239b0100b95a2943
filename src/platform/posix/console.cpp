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
// that white, yellow and light cyan text stays readable. A failure's closing
// message goes to standard error also from a painted screen, as plain lines,
// when standard error is not a terminal; a quiet run's failure shows there
// alone.
//
// Code page 437 becomes UTF-8 on a UTF-8 locale and plain ASCII substitutes
// otherwise. A control byte that is painted (one in a stored name) becomes
// its glyph or a substitute, so the terminal never acts on it.
//
// UTF-8 text (con_write_text) goes out as its own characters in the columns
// a terminal gives them, where the locale is UTF-8 or the text goes to a
// pipe or a file; to a terminal of another locale each character outside
// ASCII is a '?'. Bytes of no valid sequence and control characters are a
// '?' everywhere.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/hosted/lines.h"
#include "platform/hosted/text.h"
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

// How the screen's text is shown (see the top of this file).
enum class Form : uint8_t { screen, stream };

// Where the text goes and the keys come from, settled once at start.
struct Ends {
    int out = -1;    // the screen's text
    int tty = -1;    // the terminal, when there is one
    int keys = -1;   // -1: none (the input has ended)
    int err = -1;    // standard error, when it is not the stream's file
};

// What the terminal can show, and its settings as the program found them.
struct Terminal {
    bool colour = false;   // SGR colours sent
    uint8_t colour_mode = COLOUR_AUTO;
    bool light_bg = false; // the terminal's background is light
    bool utf8 = false;     // else ASCII substitutes
    bool text_utf8 = false; // UTF-8 text goes out as it is (else '?' outside ASCII)
    unsigned width = 80;
    bool saved_ok = false;
    struct termios saved;
};

// Bytes on their way to Ends::out.
struct Pending {
    char buf[8192];
    size_t used = 0;
    uint64_t last_flush_ms = 0;
};

// The stream's current line, and its terminal form (a glyph a column, and in
// colour a sequence each and a reset).
struct Line : hosted::Line {
    char rendered[sizeof text * (GLYPH_BYTES + 16) + 5];
};

// A failure's closing message on its way to standard error.
struct ErrorCopy {
    bool on = false;          // stream lines are copied to standard error too
    bool only = false;        // ... and go there only (a quiet run's failure)
    bool tee = false;         // the painted screen's closing message is copied there as plain lines
    char text[512];           // the plain line being copied
    unsigned len = 0;
};

bool started = false;
Form form = Form::stream;
Ends ends;
Terminal term;
Pending pending;
Line line;
unsigned col = 0;         // the cursor's column
int sent_attr = -1;       // attribute last sent to the terminal
uint8_t attr = 7;         // attribute the program set
bool quiet = false;       // writes are dropped
bool was_quiet = false;   // the run was quiet
bool out_gone = false;    // the screen's text has nowhere to go (closed at the start, or failed)
ErrorCopy err_copy;

// Descriptors 0 to 2 that were closed when the process started (bit n for
// descriptor n); they hold the null device now and are not to be used.
unsigned closed_at_start = 0;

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

// A write of the screen's text failed (its reader went away, its disk is
// full): nothing more goes there, standard error says why, and the run ends
// with 3, its clean-up done.
void output_failed() {
    int why = errno;
    out_gone = true;
    hosted::break_note_output();
    if (ends.err < 0) return;
    char msg[160];
    int n = snprintf(msg, sizeof msg, "zorax: the screen's text cannot be written: %s\n", strerror(why));
    if (n > 0 && write(ends.err, msg, size_t(n) < sizeof msg ? size_t(n) : sizeof msg - 1) < 0) { /* nowhere to say it */ }
}

void send_out(const char *p, size_t n) {
    if (!out_gone && !write_fd(ends.out, p, n)) output_failed();
}

void flush() {
    if (pending.used) send_out(pending.buf, pending.used);
    pending.used = 0;
    pending.last_flush_ms = now_ms();
}

void put_raw(const char *p, size_t n) {
    if (pending.used + n > sizeof pending.buf) flush();
    if (n > sizeof pending.buf) {
        send_out(p, n);
        return;
    }
    memcpy(pending.buf + pending.used, p, n);
    pending.used += n;
}

bool locale_is_utf8() {
    const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *v : vars) {
        const char *s = getenv(v);
        if (s && *s) return strcasestr(s, "utf-8") || strcasestr(s, "utf8");
    }
    return false;
}

bool same_open_file(int a, int b) {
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
    term.light_bg = background_is_light();
    if (term.colour_mode == COLOUR_NEVER) term.colour = false;
    else if (term.colour_mode == COLOUR_ALWAYS) term.colour = true;
    else term.colour = form == Form::screen && getenv("NO_COLOR") == nullptr;
    sent_attr = -1;
}

void start() {
    if (started) return;
    started = true;
    term.utf8 = locale_is_utf8();
    ends.tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char *term_name = getenv("TERM");
    bool dumb = term_name && strcmp(term_name, "dumb") == 0;
    bool out_open = !(closed_at_start & 2);
    form = ends.tty < 0 || !out_open || !isatty(1) || dumb ? Form::stream : Form::screen;
    if (form == Form::screen) {
        ends.out = ends.keys = ends.tty;
        struct winsize ws;
        if (ioctl(ends.tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) term.width = ws.ws_col;
        put_raw("\x1b[?7l", 5);   // autowrap off: the wrap is ours
    } else {
        // A stream that nobody reads any more ends the run as a break does
        // (with 3), not by the signal: the command cleans up first.
        signal(SIGPIPE, SIG_IGN);
        ends.out = out_open ? 1 : -1;
        out_gone = !out_open;
        ends.keys = ends.tty >= 0 ? ends.tty : (closed_at_start & 1) ? -1 : 0;
        if (!(closed_at_start & 4) && !(out_open && same_open_file(1, 2))) ends.err = 2;
    }
    if (ends.keys >= 0) term.saved_ok = tcgetattr(ends.keys, &term.saved) == 0;
    term.text_utf8 = term.utf8 || !(ends.out >= 0 && isatty(ends.out));
    decide_colour();
}

// The SGR sequence of an attribute into seq (16 bytes); returns its length.
int attr_sequence(uint8_t a, char *seq) {
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int code;
    if (term.light_bg) {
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
    if (!term.colour || sent_attr == attr) return;
    char seq[16];
    put_raw(seq, size_t(attr_sequence(attr, seq)));
    sent_attr = attr;
}

// Appends the terminal's form of one painted byte to out (at least 3 bytes);
// returns its length.
unsigned glyph(uint8_t c, char *out) { return hosted::cp437_glyph(c, term.utf8, out); }

// The first n columns of the stream's line in the terminal's form, into
// text (room for 3 bytes a column); returns the length.
size_t render_line(unsigned n, char *text) {
    size_t len = 0;
    int shown = -1;
    for (unsigned i = 0; i < n; ++i) {
        if (term.colour && line.attr[i] != shown) {
            shown = line.attr[i];
            len += size_t(attr_sequence(line.attr[i], text + len));
        }
        len += line.column(i, term.utf8, text + len);
    }
    if (shown >= 0) {
        memcpy(text + len, "\x1b[0m", 4);
        len += 4;
    }
    return len;
}

// Sends the stream's line, trailing blanks cut, and starts a new one.
void end_line() {
    unsigned n = line.trimmed();
    size_t len = render_line(n, line.rendered);
    line.rendered[len++] = '\n';
    bool to_err = err_copy.on && ends.err >= 0 && n;
    if (!(to_err && err_copy.only)) put_raw(line.rendered, len);
    if (to_err) write_fd(ends.err, line.rendered, len);
    line.len = 0;
    if (now_ms() - pending.last_flush_ms >= 40) flush();
}

void stream_byte(uint8_t c) { hosted::line_byte(line, col, c, attr, end_line); }

void line_down() {
    // At column 0 a plain newline does what ESC D does, and a log of the
    // terminal (script, ssh -t) keeps its line ends.
    if (col == 0) put_raw("\n", 1);
    else put_raw("\x1b" "D", 2);   // index: down one row, scroll at the bottom
}

// The explicit wrap at the screen's right edge.
void wrap() {
    put_raw("\r", 1);
    col = 0;
    line_down();
}

void screen_byte(uint8_t c) {
    switch (c) {
    case 13:
        put_raw("\r", 1);
        col = 0;
        // Progress lines end in a bare CR; let them show now and then.
        if (now_ms() - pending.last_flush_ms >= 40) flush();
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
        if (++col >= term.width) wrap();
    }
    }
}

// Raw mode for one key: no line editing, no echo. The interrupt and quit
// keys keep their meaning (a break); suspending is off, since the terminal
// would stay raw while the program is stopped.
bool enter_raw() {
    if (ends.keys < 0 || !term.saved_ok) return false;
    struct termios raw = term.saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    return tcsetattr(ends.keys, TCSANOW, &raw) == 0;
}

} // namespace

void posix_console_note_closed(unsigned mask) { closed_at_start = mask; }

void posix_console_flush() {
    if (!started) return;
    if (form == Form::stream && line.len) end_line();
    flush();
}

// Puts the terminal back as it was: safe to call from a signal handler.
void posix_console_restore() {
    if (!started) return;
    if (form == Form::screen) {
        static const char reset[] = "\x1b[0m\x1b[?25h\x1b[?7h";
        if (write(ends.out, reset, sizeof reset - 1) < 0) { /* nothing to do */ }
    }
    if (term.saved_ok) tcsetattr(ends.keys, TCSANOW, &term.saved);
}

void con_set_attr(uint8_t a) {
    start();
    attr = a & 15;
}

// A byte of a painted screen's closing message for standard error: plain
// lines, blank ones left out.
void err_byte(uint8_t c) {
    if (c == 13) return;
    if (c != 10) {
        if (err_copy.len + 3 < sizeof err_copy.text) err_copy.len += glyph(c, err_copy.text + err_copy.len);
        return;
    }
    unsigned n = err_copy.len;
    while (n && err_copy.text[n - 1] == ' ') --n;
    if (n) {
        err_copy.text[n++] = '\n';
        write_fd(2, err_copy.text, n);
    }
    err_copy.len = 0;
}

void con_write_n(const char *s, uint32_t n) {
    start();
    hosted::poll_break();
    if (quiet) return;
    if (form == Form::stream && !err_copy.tee) {
        hosted::line_bytes(line, col, s, n, attr, end_line);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (form == Form::stream) stream_byte(uint8_t(s[i]));
        else screen_byte(uint8_t(s[i]));
        if (err_copy.tee) err_byte(uint8_t(s[i]));
    }
}

void con_write(const char *s) { con_write_n(s, uint32_t(strlen(s))); }

void con_putc(char c) { con_write_n(&c, 1); }

namespace {

// One character of UTF-8 text as this console shows it.
struct Shown {
    const char *bytes;   // what is sent
    uint32_t n;
    uint32_t len;        // bytes of the text it stands for
    unsigned columns;
};

Shown shown_char(const char *s, uint32_t n) {
    hosted::TextChar c = hosted::text_char(s, n);
    if (c.substitute || (!term.text_utf8 && c.code >= 0x80)) return {"?", 1, c.len, 1};
    return {s, c.len, c.len, c.columns};
}

} // namespace

void con_write_text(const char *s, uint32_t n) {
    start();
    hosted::poll_break();
    if (quiet) return;
    // On the screen a character that reaches the right edge wraps only once
    // the marks on it are out; a wide one that would straddle it goes to
    // the next row whole, as a terminal puts it.
    bool wrap_due = false;
    for (uint32_t i = 0; i < n;) {
        Shown c = shown_char(s + i, n - i);
        i += c.len;
        if (err_copy.tee && err_copy.len + c.n < sizeof err_copy.text) {
            memcpy(err_copy.text + err_copy.len, c.bytes, c.n);
            err_copy.len += c.n;
        }
        if (form == Form::stream) {
            hosted::line_char(line, col, c.bytes, c.n, c.columns, attr, end_line);
            continue;
        }
        if (c.columns == 0) {
            if (col > 0) put_raw(c.bytes, c.n);
            continue;
        }
        if (wrap_due || (col > 0 && col + c.columns > term.width)) wrap();
        send_attr();
        put_raw(c.bytes, c.n);
        col += c.columns;
        wrap_due = col >= term.width;
    }
    if (wrap_due) wrap();
}

uint32_t con_text_columns(const char *s, uint32_t n) {
    start();
    uint32_t columns = 0;
    for (uint32_t i = 0; i < n;) {
        Shown c = shown_char(s + i, n - i);
        i += c.len;
        columns += c.columns;
    }
    return columns;
}

void con_clear() {
    start();
    if (quiet) return;
    if (form == Form::stream) {
        if (line.len) end_line();
    } else {
        send_attr();
        put_raw("\x1b[H\x1b[2J", 7);
    }
    col = 0;
}

void con_cursor(uint8_t shape) {
    start();
    if (form == Form::screen && !quiet) put_raw(shape ? "\x1b[?25h" : "\x1b[?25l", 6);
}

void con_quiet(bool on) {
    start();
    quiet = on;
    if (on) was_quiet = true;
}

void con_colour(uint8_t mode) {
    term.colour_mode = mode;
    if (started) decide_colour();
}

void con_closing(uint16_t status) {
    start();
    quiet = false;
    err_copy.on = form == Form::stream && status != 0;
    // A quiet run's failure: the error once, on standard error.
    err_copy.only = err_copy.on && was_quiet;
    // Standard error on a terminal is taken to be the one the screen is on.
    err_copy.tee = form == Form::screen && status != 0 && !(closed_at_start & 4) && !isatty(2);
}

bool out_write(const char *s, uint32_t n) {
    start();
    flush();   // what the console wrote before stays before
    return !(closed_at_start & 2) && write_fd(1, s, n);
}

bool con_is_stream() {
    start();
    return form == Form::stream;
}

uint8_t con_key() {
    start();
    // In a stream the question is the line so far; where the stream is not
    // the terminal, the terminal shows it while the key is awaited.
    size_t shown = 0;   // columns of the question on the terminal
    bool ask_tty = form == Form::stream && ends.keys >= 0 && ends.keys == ends.tty && !(ends.out >= 0 && same_open_file(ends.out, ends.tty));
    if (ask_tty && line.len) {
        shown = line.len;
        write_fd(ends.tty, line.rendered, render_line(line.len, line.rendered));
    }
    flush();
    bool tty_out = form == Form::stream && !ask_tty && ends.out >= 0 && isatty(ends.out);
    if (tty_out && line.len && !quiet) {
        // The stream goes to the terminal (TERM=dumb): the question stands
        // there while the key is awaited.
        size_t len = render_line(line.len, line.rendered);
        if (!out_gone) write_fd(ends.out, line.rendered, len);
    }
    bool raw_ok = enter_raw();
    uint8_t c = 27;   // end of input: the answer Enter or ESC would give
    for (;;) {
        if (ends.keys < 0) break;
        ssize_t r = read(ends.keys, &c, 1);
        if (r == 1) break;
        if (r < 0 && errno == EINTR) {
            // A break while waiting: the terminal as it was, then the handler.
            if (raw_ok) tcsetattr(ends.keys, TCSANOW, &term.saved);
            hosted::poll_break();
            raw_ok = enter_raw();
            continue;
        }
        c = 27;
        break;
    }
    if (c == 27 && ends.keys >= 0 && isatty(ends.keys)) {
        // ESC alone is 27; ESC followed at once by more bytes is a key with
        // no character (arrow, function key): swallow the sequence.
        struct pollfd p = {ends.keys, POLLIN, 0};
        bool seq = false;
        while (poll(&p, 1, 30) == 1) {
            uint8_t junk;
            if (read(ends.keys, &junk, 1) != 1) break;
            seq = true;
        }
        if (seq) c = 0;
    }
    if (raw_ok) tcsetattr(ends.keys, TCSANOW, &term.saved);
    if (ask_tty && shown) {
        // Wipe the question on the terminal.
        write_fd(ends.tty, "\r", 1);
        for (size_t i = 0; i < shown; ++i) write_fd(ends.tty, " ", 1);
        write_fd(ends.tty, "\r", 1);
    }
    if (form == Form::stream && line.len && !quiet) {
        // The stream keeps the question with the answer given.
        line.answer(col, c, attr);
        if (tty_out) {
            // The question is on the terminal already: only the rest goes.
            char g[3] = {' ', char(c), '\n'};
            size_t n = (c > 32 && c < 127) ? 3 : 0;
            if (!n) g[n++] = '\n';
            if (!out_gone) write_fd(ends.out, g, n);
            line.len = 0;
        } else {
            end_line();
        }
        col = 0;
    }
    return c;
}
