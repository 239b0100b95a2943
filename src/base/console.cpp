/*
 * Writes formatted messages, prompts and progress lines, and ends a run with its closing message
 * and exit status. The command line's answers, the quiet flag and a single clean-up hook live in
 * file-level variables, so they have to be set before the prompts and endings that read them. A
 * break runs the hook first and then joins the ordinary ending.
 */
#include "base/console.h"
#include "base/patterns.h"
#include "base/text.h"
#include "contract/platform.h"

namespace {
void vcprintf(const char *fmt, va_list ap) {
    char buf[512];
    con_write_n(buf, fmt_vformat(buf, sizeof buf, fmt, ap));
}
} // namespace

void cprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vcprintf(fmt, ap);
    va_end(ap);
}

void cprintf_attr(uint8_t attr, const char *fmt, ...) {
    con_set_attr(attr);
    va_list ap;
    va_start(ap, fmt);
    vcprintf(fmt, ap);
    va_end(ap);
}

namespace {
struct Closing {
    uint16_t status;
    const char *text;
};
const Closing closing[] = {
    {ST_OK, "Everything went O.k.\r\n"},
    {ST_ARGS, "Error(01): Wrong number of arguments.\r\n"},
    {ST_OPEN, "Error(02): Cannot open file.\r\n"},
    {ST_CREATE, "Error(03): Cannot create file.\r\n"},
    {ST_MEMORY, "Error(04): Cannot allocate memory.\r\n"},
    {ST_FORMAT, "Error(05): Unknown format or damaged file.\r\n"},
    {ST_NOFILES, "Error(06): No files found.\r\n"},
    {ST_ABORT, "Error(100): Program aborted by the user request.\r\n"},
};
} // namespace

namespace {
void (*abort_fn)(void *) = nullptr;
void *abort_ctx = nullptr;
// 0 means no answer was given, so the key is asked for.
uint8_t given_answer = 0;
bool force = false;
bool quiet = false;
} // namespace

// There is one hook: a later call replaces the earlier one, and a null fn removes it.
void on_abort(void (*fn)(void *ctx), void *ctx) {
    abort_fn = fn;
    abort_ctx = ctx;
}

void prompt_answer(uint8_t answer) { given_answer = answer; }

void prompt_force() { force = true; }

void console_quiet() {
    quiet = true;
    con_quiet(true);
}

void complete_break(uint16_t status) {
    void (*fn)(void *) = abort_fn;
    // Cleared before the call, so that a second break during the clean-up, or complete() below
    // with ST_ABORT, does not run it again.
    abort_fn = nullptr;
    if (fn) fn(abort_ctx);
    complete(status);
}

void invariant_failed(const char *file, unsigned line) {
    // Quiet is lifted so that the message shows; the exit bypasses complete(), and with it the
    // hook.
    con_quiet(false);
    cprintf_attr(ATTR_LRED, "\r\nInternal error at %s:%u.\r\n", file, line);
    plat_exit(255);
}

void complete(uint16_t status) {
    // Any other end is the command's own, its clean-up done: a break during
    // the closing message finds nothing more to do.
    void (*fn)(void *) = abort_fn;
    abort_fn = nullptr;
    if (status == ST_ABORT && fn) fn(abort_ctx);
    // Quiet: a success says nothing, a failure only its message.
    if (quiet && (status == ST_OK || status == ST_SCREEN)) plat_exit(status);
    if (!quiet) con_write("\r\n\r\n");
    con_closing(status);
    // A status without an entry here prints no numbered line but is still the exit status.
    for (const Closing &c : closing) {
        if (c.status == status) {
            con_set_attr(status == ST_OK ? ATTR_GREEN : ATTR_LRED);
            con_write(c.text);
            break;
        }
    }
    // The file and the system's reason, beside the numbered message.
    const char *note = status != ST_OK ? plat_failure_line() : nullptr;
    if (note) {
        con_set_attr(ATTR_LRED);
        write_text(note);
        con_write("\r\n");
    }
    con_set_attr(ATTR_GREY);
    if (!quiet) con_write(" \r\n");
    plat_exit(status);
}

uint8_t prompt_key(const char *question, Stake stake) {
    con_set_attr(ATTR_LRED);
    uint8_t given = given_answer;
    // For a foreign file a general yes is not enough: with given_answer 'y' and no force, given
    // becomes 0 and the question is asked. A general 'n' still counts, unless force is set, which
    // wins.
    if (stake == Stake::foreign_file) given = force ? 'y' : given_answer == 'n' ? 'n' : 0;
    if (given) {
        // Answered by the command line: the line stays, as a record.
        con_write(question);
        con_putc(' ');
        con_putc(char(given));
        con_write("\r\n");
        return given;
    }
    // Quiet is lifted only while the question stands and is wiped, since a key is awaited.
    if (quiet) con_quiet(false);
    con_write(question);
    uint8_t k = con_key();
    con_write("\r                                                  \r");
    if (quiet) con_quiet(true);
    return k;
}

void progress_line(const char *word, const char *name, uint32_t pct) {
    con_set_attr(ATTR_GREY);
    // Ends in a bare carriage return, so the next progress or result line overwrites this one.
    cprintf("%s%-12s (%3u%%)\r", word, name, pct);
}

void progress_done_pct(const char *word, const char *name, uint32_t pct) {
    con_set_attr(ATTR_GREY);
    cprintf("%s%-12s ", word, name);
    con_set_attr(ATTR_GREEN);
    cprintf("(%3u%%)\r\n", pct);
}

void progress_done_word(const char *word, const char *name, const char *result) {
    con_set_attr(ATTR_GREY);
    cprintf("%s%-12s ", word, name);
    con_set_attr(ATTR_GREEN);
    con_write(result);
    con_write("\r\n");
}

// Padded to six characters, the width of "(100%)", so that no part of the percentage stays behind
// it.
void progress_done_ok(const char *word, const char *name) { progress_done_word(word, name, "OK    "); }

void write_text(const char *s) { con_write_text(s, str_len(s)); }

void command_heading(const char *verb, const Patterns &p, const char *prep, const char *archive) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\n");
    con_write(verb);
    for (uint32_t i = 0; i < p.count; ++i) {
        con_putc(' ');
        write_text(p.items[i]);
    }
    con_putc(' ');
    con_write(prep);
    con_putc(' ');
    write_text(archive);
    con_write("\r\n\r\n");
}
