// The command line and the failure notes of the hosted targets: the options a
// shell user gives, and the line naming a failure's file and reason.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"

#include <cstring>
#include <string>

namespace {

bool is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// --color's values; a bare --color is "always".
bool colour_word(const char *w, uint8_t &mode) {
    // mode is written only on a match, so an unknown or empty word leaves the earlier choice
    // standing and the caller reports the whole argument.
    if (is(w, "auto")) mode = COLOUR_AUTO;
    else if (is(w, "never") || is(w, "no") || is(w, "none")) mode = COLOUR_NEVER;
    else if (is(w, "always") || is(w, "yes") || is(w, "force")) mode = COLOUR_ALWAYS;
    else return false;
    return true;
}

// A later -y puts only answer back to 'y'; keep stays set, so the order of -n and -y matters for
// answer alone.
void say_no(ShellOptions &o) {
    o.answer = 'n';
    o.keep = true;
}

// Takes the text after the two dashes and returns false for a word it doesn't know. Recursion goes
// to hosted::walk_folders, not to o, because the directory search reads it there.
bool long_option(const char *l, ShellOptions &o) {
    if (is(l, "help")) o.help = true;
    else if (is(l, "version")) o.version = true;
    else if (is(l, "info")) o.info = true;
    else if (is(l, "yes")) o.answer = 'y';
    else if (is(l, "no") || is(l, "no-clobber") || is(l, "keep")) say_no(o);
    else if (is(l, "force")) o.force = true;
    else if (is(l, "quiet")) o.quiet = true;
    else if (is(l, "recurse") || is(l, "recursive")) hosted::walk_folders = true;
    else if (is(l, "color") || is(l, "colour")) o.colour = COLOUR_ALWAYS;
    else if (std::strncmp(l, "color=", 6) == 0) return colour_word(l + 6, o.colour);
    else if (std::strncmp(l, "colour=", 7) == 0) return colour_word(l + 7, o.colour);
    else return false;
    return true;
}

// Reads options from argv[from] on; returns the index of the first argument
// that is not one.
int read_options(int argc, char **argv, int from, ShellOptions &o) {
    int i = from;
    for (; i < argc; ++i) {
        const char *a = argv[i];
        // A lone "-" and "-?" end the options and are left in place as ordinary arguments.
        if (a[0] != '-' || a[1] == 0 || is(a, "-?")) break;
        if (is(a, "--")) return i + 1;
        if (a[1] == '-') {
            // Only the first bad argument is kept, and reading goes on after it.
            if (!long_option(a + 2, o) && !o.wrong) o.wrong = a;
            continue;
        }
        for (const char *c = a + 1; *c; ++c) {
            if (*c == 'h') o.help = true;
            else if (*c == 'y') o.answer = 'y';
            else if (*c == 'n' || *c == 'k') say_no(o);
            else if (*c == 'f') o.force = true;
            else if (*c == '0') o.nul = true;
            else if (*c == 'q') o.quiet = true;
            else if (*c == 'r') hosted::walk_folders = true;
            else if (*c == 'C') {
                // -C takes the rest of its own argument or else the whole next one: -qCout and -qC
                // out both give "out". The break keeps the directory's letters from being read as
                // options.
                if (c[1]) o.dir = c + 1;
                else if (i + 1 < argc) o.dir = argv[++i];
                else if (!o.wrong) o.wrong = a;
                break;
            } else if (!o.wrong) {
                // Letters before the bad one have already taken effect: -qz sets quiet, then
                // records "-qz".
                o.wrong = a;
                break;
            }
        }
    }
    return i;
}

// The first failure's note, and the line made of it.
bool noted = false;
// Copies, so the caller's strings need not outlive the call that notes them.
std::string note_name, note_why, note_line;
int32_t note_reason = 0;

} // namespace

const char *plat_options_help() {
    return "Options, before the command or between it and the archive:\r\n"
           "  -h, --help     show this text; --version, --info: the version, the build\r\n"
           "  -y, --yes      answer yes to the questions about archives\r\n"
           "  -f, --force    replace a file that is not an archive without asking\r\n"
           "  -n, -k, --no, --no-clobber   answer no; x keeps every existing file\r\n"
           "  -C DIR         add from and extract into DIR; the archive is named from here\r\n"
           "  -q, --quiet    show only a question and, on failure, the error; -0: see l\r\n"
           "  -r, --recurse  add folders with all below them; --color=auto|always|never\r\n";
}

// Returns the index of the command word, or argc when there is none.
int plat_options(int argc, char **argv, ShellOptions *o) {
    int first = read_options(argc, argv, 1, *o);
    if (first + 1 < argc && argv[first][0] != '-') {
        // zorax x -n docs: the options after the command word count as well.
        int archive_at = read_options(argc, argv, first + 1, *o);
        if (archive_at > first + 1) {
            // The command word moves next to the archive, over the last option read: for "zorax x
            // -n docs" first is 1 and archive_at 3, so argv[2] becomes "x" and 2 is returned. Only
            // the slot changes; o.dir still points at its text.
            argv[archive_at - 1] = argv[first];
            first = archive_at - 1;
        }
    }
    return first;
}

// name must not be null; why may be.
void plat_note_failure(const char *name, int32_t reason, const char *why) {
    if (noted) return;
    noted = true;
    note_name = name;
    note_reason = reason;
    note_why = why ? why : "";
}

// The pointer returned is into note_line and holds until the next call.
const char *plat_failure_line() {
    if (!noted) return nullptr;
    // The system's text for a nonzero reason wins over note_why; with neither, the line is the
    // bare name.
    const char *why = note_reason ? plat_error_text(note_reason) : nullptr;
    note_line = note_name;
    if (why || !note_why.empty()) note_line += std::string(": ") + (why ? why : note_why.c_str());
    return note_line.c_str();
}
