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

void on_break(uint16_t status) { complete_break(status); }

// What the options before the command word asked for.
struct Options {
    bool help = false;
    bool version = false;
    bool quiet = false;
    uint8_t answer = 0;            // 'y', 'n' or 0
    const char *dir = nullptr;     // -C
    const char *wrong = nullptr;   // the first option not understood
};

bool is(const char *a, const char *b) { return str_eq(a, b); }

// Reads the options from args[1] on, getopt-style: single letters may be
// grouped (-yq), -C takes the next argument or the rest of its own, "--"
// ends the options. Returns the index of the command word.
int parse_options(int argc, char **args, Options &o) {
    int i = 1;
    for (; i < argc; ++i) {
        const char *a = args[i];
        if (a[0] != '-' || a[1] == 0 || is(a, "-?")) break;
        if (is(a, "--")) return i + 1;
        if (a[1] == '-') {
            const char *l = a + 2;
            if (is(l, "help")) o.help = true;
            else if (is(l, "version")) o.version = true;
            else if (is(l, "yes")) o.answer = 'y';
            else if (is(l, "no")) o.answer = 'n';
            else if (is(l, "quiet")) o.quiet = true;
            else if (!o.wrong) o.wrong = a;
            continue;
        }
        for (const char *c = a + 1; *c; ++c) {
            if (*c == 'h') o.help = true;
            else if (*c == 'y') o.answer = 'y';
            else if (*c == 'n') o.answer = 'n';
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
        "  -y, --yes      answer yes to every question\r\n"
        "  -n, --no       answer no to every question\r\n"
        "  -C DIR         add from and extract into DIR (the archive's name is taken\r\n"
        "                 from where the command starts)\r\n"
        "  -q, --quiet    show only the closing message\r\n"
        "\r\n"
        "The archive gets the extension .zrx when the name typed holds no point at\r\n"
        "all (../arch and dir.d/arch get none: give them as ../arch.zrx); a name ending\r\n"
        "in .exe or .com makes a self-extracting archive. The file names are\r\n"
        "patterns (* and ?, letters without regard to case); the default is *.*.\r\n");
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

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

// A name that cannot be an archive's: an empty one and one that ends in a
// folder separator (status 1), and, when the default extension is to be
// added (ext_len bytes at the end of name), a typed name that is a folder or
// a device while no file of the name with the extension exists (status 3):
// none is made into a hidden or misplaced ".zrx".
void refuse_bad_name(const char *typed, char *name, uint32_t ext_len) {
    uint32_t len = str_len(typed);
    if (len == 0) {
        cprintf_attr(ATTR_LRED, "\r\nThe archive's name is empty.\r\n");
        complete(ST_ARGS);
    }
    if (is_separator(typed[len - 1])) {
        cprintf_attr(ATTR_LRED, "\r\nThe archive's name %s ends in a folder separator.\r\n", typed);
        complete(ST_ARGS);
    }
    if (!ext_len) return;
    pfile f = file_open_read(name);
    if (f != PF_BAD) {
        file_close(f);
        return;
    }
    uint32_t full = str_len(name);
    char keep = name[full - ext_len];
    name[full - ext_len] = 0;
    f = file_open_read(name);
    bool not_file = f == PF_BAD && file_last_failure() == FILE_NOT_REGULAR;
    if (f != PF_BAD) file_close(f);
    if (not_file) {
        cprintf_attr(ATTR_LRED, "\r\n%s is a folder or a device, not an archive.\r\n", typed);
        complete(ST_CREATE);
    }
    name[full - ext_len] = keep;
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
    int first = plat_takes_options() ? parse_options(argc, args, opt) : 1;
    if (!plat_keeps_case())
        for (int i = 0; i < argc; ++i)
            if (i == 0 || i >= first) str_upper(args[i]);

    if (!opt.wrong && (opt.help || opt.version)) {
        con_set_attr(ATTR_GREY);
        if (opt.help) usage(prog);
        else cprintf("%s %s (build %u)\r\n", prog, ZORAX_VERSION, unsigned(ZORAX_BUILD_NUMBER));
        plat_exit(ST_OK);
    }
    if (opt.quiet) console_quiet();
    if (opt.answer) prompt_answer(opt.answer);
    banner(argv0);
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
    // Any point of the argument counts, a folder's included: ..\ARCH and
    // OLD.DIR\ARCH get no extension.
    const char *ext = has_point(name) ? "" : plat_keeps_case() ? default_extension(last_component(name)) : ".ZRX";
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
    refuse_bad_name(name, arc_name, str_len(ext));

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
