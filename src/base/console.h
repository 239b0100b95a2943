// Console conventions shared by every command: formatted output, the closing
// status, prompts and progress lines. Everything goes through the platform's
// console layer.
#pragma once
#include <stdint.h>
#include <stdarg.h>

#include "contract/platform.h"

// Colours of the console conventions.
enum : uint8_t {
    ATTR_GREEN = 2, ATTR_CYAN = 3, ATTR_GREY = 7, ATTR_LCYAN = 11,
    ATTR_LRED = 12, ATTR_YELLOW = 14, ATTR_WHITE = 15,
};

// Status numbers of the closing message table.
enum : uint16_t {
    ST_OK = 0, ST_ARGS = 1, ST_OPEN = 2, ST_CREATE = 3, ST_MEMORY = 4,
    ST_FORMAT = 5, ST_NOFILES = 6, ST_ABORT = 100, ST_SCREEN = 200,
};

// Formats into dst (cap bytes, always NUL-terminated, cap > 0) and returns
// the length written. Conversions: %s %c %u %d %ld %lu %x %%, with '-' (left
// align), '0' (zero pad) and a decimal width. Output that does not fit is cut.
uint32_t fmt_vformat(char *dst, uint32_t cap, const char *fmt, va_list ap);
uint32_t fmt_format(char *dst, uint32_t cap, const char *fmt, ...);

// Formatted write to the console (results longer than 511 bytes are cut).
void cprintf(const char *fmt, ...);
// Sets the attribute, then writes formatted.
void cprintf_attr(uint8_t attr, const char *fmt, ...);

// Ends the run: "\r\n\r\n" in the current attribute, the status's message in
// its colour, " \r\n" in grey, then exits with the status as exit code.
[[noreturn]] void complete(uint16_t status);
// The command's clean-up for a run that ends by a break (status 100):
// complete runs it once, before the closing message, on the main thread, so
// that the command leaves its files whole (an add cuts its incomplete entry
// off, an extract removes the file it was writing in another's place). Every
// other end of the run drops it unrun: the command's own failure paths clean
// up themselves. nullptr removes it; a command sets it once its files are open.
void on_abort(void (*fn)(void *ctx), void *ctx);

// Ends the run for a break (see break_install): the command's clean-up for a
// break runs first, whatever the status (100, or 3 when the screen's text can
// no longer be written), then the run completes with status.
[[noreturn]] void complete_break(uint16_t status);

// A condition the code relies on, checked in every build: a false one ends
// the run at once with "Internal error" and the source file and line, exit
// code 255, rather than let it go on in a state nobody planned for.
#define ZORAX_INVARIANT(cond) ((cond) ? (void)0 : invariant_failed(__FILE_NAME__, __LINE__))
[[noreturn]] void invariant_failed(const char *file, unsigned line);

// What a question puts at stake: an archive (appending to it, or replacing
// it), or a file that is no archive, which an answer given for the archive
// questions never replaces.
enum class Stake : uint8_t { archive, foreign_file };

// Writes the question in light red without a line end, reads one key without
// echo, wipes the line ("\r", 50 blanks, "\r") and returns the key. With an
// answer set for the stake (prompt_answer, prompt_force), no key is read: the
// question is shown with that answer on a line of its own, and the answer is
// returned.
uint8_t prompt_key(const char *question, Stake stake);

// Options of the run, set by the front end before a command runs.
// answer: 'y' or 'n' answers the questions about archives; 0 (the default)
// asks. 'n' also answers no where a foreign file is at stake; 'y' does not.
void prompt_answer(uint8_t answer);
// A foreign file may be replaced without asking.
void prompt_force();
// Nothing is shown but a question that has to be asked and, when the run
// fails, its error: no banner, no lines, no closing message on success.
void console_quiet();

// Text of the system's (a path, a pattern, an archive's name: UTF-8 on the
// hosted builds), NUL-terminated, shown as con_write_text shows it.
void write_text(const char *s);

// The file a failure concerns and the system's reason (a code of the
// platform's, plat_error_text; else why, a reason in words; else none), for
// the closing message of the error that ends the run: on the hosted builds
// it names them on a line of its own ("name: reason"). The first note of a
// run stands; the name is copied.
inline void fail_subject(const char *name, int32_t reason, const char *why = nullptr) {
    plat_note_failure(name, reason, why);
}
// The two answer rules: "(y/N)" is yes only for Y or y; "(Y/n)" is no only for
// N or n.
inline bool answer_yes_default_no(uint8_t k) { return k == 'Y' || k == 'y'; }
inline bool answer_yes_default_yes(uint8_t k) { return !(k == 'N' || k == 'n'); }

// Progress lines, rewritten in place. word is padded to match its closing
// twin ("Compressing " / "Compressed  "). The line is "<word>%-12s (%3u%%)\r"
// in grey.
void progress_line(const char *word, const char *name, uint32_t pct);
// Closing line over the progress line: "<word>%-12s " in grey, then
// "(%3u%%)\r\n" in green.
void progress_done_pct(const char *word, const char *name, uint32_t pct);
// Closing line with "OK    \r\n" in green.
void progress_done_ok(const char *word, const char *name);
// Closing line with result and "\r\n" in green.
void progress_done_word(const char *word, const char *name, const char *result);
