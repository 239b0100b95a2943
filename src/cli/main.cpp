// The front end: takes the options where the target has them, normalises the
// arguments, prints the banner, answers the information switches and
// dispatches to exactly one command. Every run ends in the completion
// routine, except the usage text and the version line, which end at once.
#include "archive/commands.h"
#include "bench/bench.h"
#include "base/console.h"
#include "base/text.h"
#include "platform/platform.h"
#include "screens/screens.h"

// The version and build the build system gives (src/screens/build_facts.cmake);
// the fallbacks keep a plain compile working.
#ifndef ZORAX_VERSION
#define ZORAX_VERSION "2.51"
#endif
#ifndef ZORAX_BUILD_NUMBER
#define ZORAX_BUILD_NUMBER 1
#endif

namespace {

const char default_pattern[] = "*.*";
const char *const default_patterns[] = {default_pattern};

// The archive name as typed, with the default extension, may take 79 bytes.
// With -C the name is rewritten relative to that folder, in a larger buffer
// taken from the heap (the DOS build has no -C and keeps its segment small).
const uint32_t NAME_MAX_TYPED = 80;
const uint32_t NAME_MAX_FOLDER = 1024;
char archive_name[NAME_MAX_TYPED];
char *folder_name = nullptr;   // the name rewritten for -C, on the heap

// The invocation path put in capitals where the arguments keep their case,
// on the heap, held for the whole run.
const uint32_t ARGV0_MAX = 260;
char *argv0_caps = nullptr;

void on_break() { complete(ST_ABORT); }

// What the options before the command word (or between it and the
// archive) asked for.
struct Options {
    bool help = false;
    bool version = false;
    bool info = false;
    bool quiet = false;
    bool force = false;            // -f: a file that is no archive may be replaced
    bool keep = false;             // -n, -k: extraction keeps every existing file
    uint8_t answer = 0;            // 'y', 'n' or 0
    uint8_t colour = COLOUR_AUTO;  // --color
    const char *dir = nullptr;     // -C
    const char *wrong = nullptr;   // the first option not understood
};

// --color's values; a bare --color is "always".
bool colour_word(const char *w, uint8_t &mode) {
    if (str_eq(w, "auto")) mode = COLOUR_AUTO;
    else if (str_eq(w, "never") || str_eq(w, "no") || str_eq(w, "none")) mode = COLOUR_NEVER;
    else if (str_eq(w, "always") || str_eq(w, "yes") || str_eq(w, "force")) mode = COLOUR_ALWAYS;
    else return false;
    return true;
}

bool is(const char *a, const char *b) { return str_eq(a, b); }

// Reads the options from args[from] on, getopt-style: single letters may be
// grouped (-yq), -C takes the next argument or the rest of its own, "--"
// ends the options. Returns the index of the first argument that is not
// an option.
int parse_options(int argc, char **args, int from, Options &o) {
    int i = from;
    for (; i < argc; ++i) {
        const char *a = args[i];
        if (a[0] != '-' || a[1] == 0 || is(a, "-?")) break;
        if (is(a, "--")) return i + 1;
        if (a[1] == '-') {
            const char *l = a + 2;
            if (is(l, "help")) o.help = true;
            else if (is(l, "version")) o.version = true;
            else if (is(l, "info")) o.info = true;
            else if (is(l, "yes")) o.answer = 'y';
            else if (is(l, "no") || is(l, "no-clobber") || is(l, "keep")) {
                o.answer = 'n';
                o.keep = true;
            } else if (is(l, "force")) o.force = true;
            else if (is(l, "quiet")) o.quiet = true;
            else if (is(l, "color") || is(l, "colour")) o.colour = COLOUR_ALWAYS;
            else if ((str_starts(l, "color=") || str_starts(l, "colour=")) &&
                     colour_word(l + (l[5] == '=' ? 6 : 7), o.colour)) {
            } else if (!o.wrong) o.wrong = a;
            continue;
        }
        for (const char *c = a + 1; *c; ++c) {
            if (*c == 'h') o.help = true;
            else if (*c == 'y') o.answer = 'y';
            else if (*c == 'n' || *c == 'k') {
                o.answer = 'n';
                o.keep = true;
            } else if (*c == 'f') o.force = true;
            else if (*c == 'q') o.quiet = true;
            else if (*c == 'C') {
                if (c[1]) o.dir = c + 1;
                else if (i + 1 < argc) o.dir = args[++i];
                else if (!o.wrong) o.wrong = a;
                break;
            } else if (!o.wrong) {
                o.wrong = a;
                break;
            }
        }
    }
    return i;
}

void usage(const char *prog) {
    cprintf("Usage: %s [options] <command> <archive> [<file names>...]\r\n\r\n", prog);
    con_write(
        "Commands:\r\n"
        "  a, a1    add files, compressed where that makes them smaller\r\n"
        "  a0       add files, stored as they are\r\n"
        "  x, e     extract files\r\n"
        "  t        test the archive\r\n"
        "  v        view the archive's contents\r\n"
        "  /?       help pages; /* information about this build\r\n"
        "\r\n"
        "Options, before the command:\r\n"
        "  -h, --help     show this text\r\n"
        "  --version      show the version and build\r\n"
        "  --info         show information about this build\r\n"
        "  -y, --yes      answer yes to the questions about archives\r\n"
        "  -f, --force    replace a file that is not an archive without asking\r\n"
        "  -n, -k, --no, --no-clobber   answer no; x keeps every existing file\r\n"
        "  -C DIR         add from and extract into DIR (the archive stays named as typed)\r\n"
        "  -q, --quiet    show nothing but a question and, on failure, the error\r\n"
        "  --color=WHEN   colours: auto (the default), always or never\r\n"
        "\r\n"
        "The archive gets .zrx when its name has none; one ending in .exe or .com\r\n"
        "extracts itself. File names are patterns (* and ?); the default is *.*.\r\n");
}

// The file-name part of a path: what follows its last separator.
const char *last_component(const char *s) {
    const char *part = s;
    for (; *s; ++s)
        if (*s == '/' || *s == '\\' || *s == ':') part = s + 1;
    return part;
}

bool has_point(const char *s) {
    for (; *s; ++s)
        if (*s == '.') return true;
    return false;
}

// The default extension in the case of the name it is added to: capitals
// for a name whose letters are all capitals.
const char *default_extension(const char *part) {
    bool upper = false, lower = false;
    for (; *part; ++part) {
        if (*part >= 'A' && *part <= 'Z') upper = true;
        if (*part >= 'a' && *part <= 'z') lower = true;
    }
    return upper && !lower ? ".ZRX" : ".zrx";
}

} // namespace

void zorax_main(int argc, char **argv) {
    break_install(on_break);
    // Where names keep their case the arguments stay as they were typed (a
    // process list shows them so), and only a copy of the invocation path is
    // put in capitals for the banner; elsewhere every argument is upper-cased.
    char **args = argv;
    // The program's name as typed, for the usage text and the version line.
    char prog[13];
    path_name_part(argc > 0 ? argv[0] : "zorax", prog, sizeof prog);
    const char *argv0 = "ZORAX";
    if (argc > 0) {
        if (plat_keeps_case()) {
            const char *src = str_len(argv[0]) < ARGV0_MAX ? argv[0] : last_component(argv[0]);
            uint32_t n = str_len(src) + 1;
            n = n < ARGV0_MAX ? n : ARGV0_MAX;
            argv0_caps = static_cast<char *>(mem_alloc(n));
            if (argv0_caps) {
                str_copy(argv0_caps, src, n);
                str_upper(argv0_caps);
                argv0 = argv0_caps;
            }
        } else {
            argv0 = argv[0];
        }
    }

    Options opt;
    int first = plat_takes_options() ? parse_options(argc, args, 1, opt) : 1;
    if (plat_takes_options() && first + 1 < argc && args[first][0] != '-') {
        // Options may also stand between the command word and the archive
        // (zorax x -n docs): the command word moves up to stand before the
        // archive.
        int archive_at = parse_options(argc, args, first + 1, opt);
        if (archive_at > first + 1) {
            args[archive_at - 1] = args[first];
            first = archive_at - 1;
        }
    }
    if (!plat_keeps_case())
        for (int i = 0; i < argc; ++i)
            if (i == 0 || i >= first) str_upper(args[i]);

    if (!opt.wrong && (opt.help || opt.version)) {
        con_set_attr(ATTR_GREY);
        if (opt.help) usage(prog);
        else cprintf("%s %s (build %u)\r\n", prog, ZORAX_VERSION, unsigned(ZORAX_BUILD_NUMBER));
        plat_exit(ST_OK);
    }
    con_colour(opt.colour);
    if (opt.quiet) console_quiet();
    if (opt.answer) prompt_answer(opt.answer);
    if (opt.force) prompt_force();
    if (opt.keep) extract_keep_existing();
    banner(argv0, plat_keeps_case() ? last_component(argc > 0 ? argv[0] : "zorax") : nullptr);
    if (opt.wrong) {
        cprintf_attr(ATTR_LRED, "\r\nUnknown option %s; -h lists the options.\r\n", opt.wrong);
        complete(ST_ARGS);
    }

    // From here on the DOS-style command line: args[first] is the command.
    char **cmdv = args + first - 1;
    int cmdc = argc - first + 1;
    if (cmdc >= 2) {
        const char *a = cmdv[1];
        int sw = plat_switch(a);
        if ((a[0] == '/' && a[1] == '?') || sw == 1) help_menu();
        if ((a[0] == '/' && a[1] == '*') || sw == 2) info_screen(argv0);
    }
    if (opt.info) info_screen(argv0);
    if (cmdc < 3) complete(ST_ARGS);
    const char *cmd = cmdv[1];
    char word = to_upper(cmd[0]);
    if (word == 'B') {
        cmd_bench(to_upper(cmdv[2][0]));
        complete(ST_OK);
    }

    // Names that do not fit the buffer with the default extension are refused.
    const char *name = cmdv[2];
    uint32_t len = str_len(name);
    const char *part = last_component(name);
    const char *ext = has_point(part) ? "" : plat_keeps_case() ? default_extension(part) : ".ZRX";
    if (len + str_len(ext) > NAME_MAX_TYPED - 1) complete(ST_ARGS);
    char *arc_name = archive_name;
    uint32_t cap = sizeof archive_name;
    if (opt.dir) {
        cap = NAME_MAX_FOLDER;
        arc_name = folder_name = static_cast<char *>(mem_alloc(cap));
        if (!arc_name) complete(ST_MEMORY);
    }
    str_copy(arc_name, name, cap);
    str_copy(arc_name + len, ext, cap - len);
    if (opt.dir && !plat_enter_folder(opt.dir, arc_name, cap)) complete(ST_OPEN);
    plat_name_in_use(arc_name, cap);

    Patterns pats{default_patterns, 1};
    if (cmdc >= 4) {
        pats.items = cmdv + 3;
        pats.count = plat_patterns_are_list() ? uint32_t(cmdc - 3) : 1;
    }

    switch (word) {
    case 'A': cmd_add(arc_name, pats, cmd[1] == '0' ? 0 : 1); break;
    case 'E':
    case 'X': cmd_extract(arc_name, pats); break;
    case 'T': cmd_test(arc_name, pats); break;
    case 'V': cmd_view(arc_name, pats); break;
    default: complete(ST_ARGS);
    }
    complete(ST_OK);
}
