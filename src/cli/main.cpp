// The front end: takes the options where the target has them, normalises the
// arguments, prints the banner, answers the information switches and
// dispatches to exactly one command. Every run ends in the completion
// routine, except the usage text and the version line, which end at once.
#include "archive/commands.h"
#include "bench/bench.h"
#include "base/console.h"
#include "base/text.h"
#include "contract/platform.h"
#include "screens/screens.h"

// The archive's name on the heap (the shell's builds), held for the whole
// run; the process's exit gives it back. Outside the file's own namespace,
// so that the one store to it stays, and a leak checker sees it held.
char *zorax_heap_archive_name = nullptr;

namespace {

const char default_pattern[] = "*.*";
const char *const default_patterns[] = {default_pattern};

// On DOS the archive name as typed, with the default extension, may take 79
// bytes. The shell's builds take any name the system takes: theirs is on the
// heap, as long as the name needs, with room to be rewritten for -C.
const uint32_t NAME_MAX_TYPED = 80;
const uint32_t NAME_ROOM_FOLDER = 4096;
char archive_name[NAME_MAX_TYPED];

// The invocation path put in capitals where the arguments keep their case,
// on the heap, held for the whole run.
const uint32_t ARGV0_MAX = 260;
char *argv0_caps = nullptr;

void on_break(uint16_t status) { complete_break(status); }

// What the options asked for (plat_options).
using Options = ShellOptions;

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

// Room for the default extension.
constexpr uint32_t EXT_ROOM = 4;

// A regular file of this name can be opened.
bool is_file(const char *name) {
    pfile f = file_open_read(name);
    if (f == PF_BAD) return false;
    file_close(f);
    return true;
}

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
    if (is_path_separator(typed[len - 1])) {
        cprintf_attr(ATTR_LRED, "\r\nThe archive's name %s ends in a folder separator.\r\n", typed);
        complete(ST_ARGS);
    }
    if (!ext_len || is_file(name)) return;
    uint32_t full = str_len(name);
    char keep = name[full - ext_len];
    name[full - ext_len] = 0;
    pfile f = file_open_read(name);
    bool not_file = f == PF_BAD && file_last_failure() == FILE_NOT_REGULAR;
    if (f != PF_BAD) file_close(f);
    if (not_file) {
        cprintf_attr(ATTR_LRED, "\r\n%s is a folder or a device, not an archive.\r\n", typed);
        complete(ST_CREATE);
    }
    name[full - ext_len] = keep;
}

// ---------------------------------------------------------------- commands

// What a command is given: the DOS-style command line from the command word
// on (words[1] the command, words[2] the archive, then the file names), and
// the options.
struct Call {
    char **words;
    int count;
    const Options &opt;
};

// The archive's name as the command opens it: the typed name with the
// default extension where it has no point at all, rewritten for -C, spelt as
// the file in use. Ends the run when the name does not fit (1), the buffer
// for -C cannot be had (4) or the folder cannot be entered (2).
const char *archive_of(const Call &c) {
    const char *name = c.words[2];
    uint32_t len = str_len(name);
    // Any point of the argument counts, a folder's included: ..\ARCH and
    // OLD.DIR\ARCH get no extension.
    const char *ext = has_point(name) ? "" : plat_keeps_case() ? default_extension(path_last_part(name)) : ".ZRX";
    char *arc_name = archive_name;
    uint32_t cap = sizeof archive_name;
    if (plat_takes_options()) {
        cap = len + EXT_ROOM + 1 + (c.opt.dir ? NAME_ROOM_FOLDER : 0);
        arc_name = zorax_heap_archive_name = static_cast<char *>(mem_alloc(cap));
        if (!arc_name) complete(ST_MEMORY);
    } else if (len + str_len(ext) > NAME_MAX_TYPED - 1) {
        complete(ST_ARGS);
    }
    str_copy(arc_name, name, cap);
    str_copy(arc_name + len, ext, cap - len);
    if (c.opt.dir && !plat_enter_folder(c.opt.dir, arc_name, cap)) complete(ST_OPEN);
    plat_name_in_use(arc_name, cap);
    if (!*ext && !has_point(path_last_part(name)) && !is_file(arc_name)) {
        // The points are in folders' names only (../arch, old.dir/arch): no
        // extension is added, yet where no file of that name exists and one
        // with the default extension does, that is the archive meant, as
        // `zorax a arch` made it in its own folder.
        uint32_t at = str_len(arc_name);
        if (at + EXT_ROOM < cap) {
            const char *try_ext = plat_keeps_case() ? default_extension(path_last_part(name)) : ".ZRX";
            str_copy(arc_name + at, try_ext, cap - at);
            plat_name_in_use(arc_name, cap);
            if (!is_file(arc_name)) arc_name[at] = 0;
        }
    }
    refuse_bad_name(name, arc_name, str_len(ext));
    return arc_name;
}

// The file names after the archive; *.* when there are none. Where the shell
// has not expanded them, the first one alone is the pattern.
Patterns patterns_of(const Call &c) {
    if (c.count < 4) return Patterns{default_patterns, 1};
    return Patterns{c.words + 3, plat_patterns_are_list() ? uint32_t(c.count - 3) : 1};
}

void run_add_packed(const Call &c) {
    const char *archive = archive_of(c);
    cmd_add(archive, patterns_of(c), 1);
}
void run_add_stored(const Call &c) {
    const char *archive = archive_of(c);
    cmd_add(archive, patterns_of(c), 0);
}
void run_extract(const Call &c) {
    const char *archive = archive_of(c);
    cmd_extract(archive, patterns_of(c));
}
void run_test(const Call &c) {
    const char *archive = archive_of(c);
    cmd_test(archive, patterns_of(c));
}
void run_view(const Call &c) {
    const char *archive = archive_of(c);
    cmd_view(archive, patterns_of(c));
}
// The names for scripts, a command of the shell's builds: elsewhere an
// unknown word.
void run_list(const Call &c) {
    if (!plat_takes_options()) complete(ST_ARGS);
    const char *archive = archive_of(c);
    cmd_list(archive, patterns_of(c), c.opt.nul);
}
// The hidden benchmark: its argument is a drive letter, not an archive.
void run_bench(const Call &c) { cmd_bench(to_upper(c.words[2][0])); }

struct Command {
    const char *words;        // the spellings, ", " between them
    void (*run)(const Call &);
    const char *help;         // the usage text's line; empty for a hidden row
    const char *completion;   // the words the shell completion offers
};

const Command commands[] = {
#define ZORAX_COMMAND(words, handler, help, completion) {words, handler, help, completion},
#include "cli/commands.def"
#undef ZORAX_COMMAND
};

// The row that a typed word selects: the one with the longest spelling that
// begins the word, without regard to case; nullptr for none.
const Command *find_command(const char *typed) {
    const Command *best = nullptr;
    uint32_t best_len = 0;
    uint32_t typed_len = str_len(typed);
    for (const Command &c : commands) {
        for (const char *w = c.words; *w;) {
            uint32_t n = 0;
            while (w[n] && w[n] != ',') ++n;
            if (n > best_len && n <= typed_len && mem_eq_nocase(w, typed, n)) {
                best = &c;
                best_len = n;
            }
            w += n;
            while (*w == ',' || *w == ' ') ++w;
        }
    }
    return best;
}

void usage(const char *prog) {
    cprintf("Usage: %s [options] <command> <archive> [<file names>...]\r\n\r\n", prog);
    con_write("Commands:\r\n");
    for (const Command &c : commands)
        if (c.help[0]) cprintf("  %-9s%s\r\n", c.words, c.help);
    con_write(
        "  /?       help pages; /* information about this build\r\n"
        "\r\n");
    con_write(plat_options_help());
    con_write(
        "\r\n"
        "The archive gets the extension .zrx when the name typed holds no point at\r\n"
        "all (../arch and dir.d/arch get none: give them as ../arch.zrx); a name ending\r\n"
        "in .exe or .com makes a self-extracting archive. The file names are\r\n"
        "patterns (* and ?, letters without regard to case); the default is *.*.\r\n");
}

// ---------------------------------------------------------------- the run

// The invocation path as the banner shows it. Where names keep their case
// the arguments stay as they were typed (a process list shows them so), and
// only a copy is put in capitals; elsewhere every argument is upper-cased in
// place, this one with them.
const char *banner_name(int argc, char **argv) {
    if (argc < 1) return "ZORAX";
    if (!plat_keeps_case()) return argv[0];
    const char *src = str_len(argv[0]) < ARGV0_MAX ? argv[0] : path_last_part(argv[0]);
    uint32_t n = str_len(src) + 1;
    n = n < ARGV0_MAX ? n : ARGV0_MAX;
    argv0_caps = static_cast<char *>(mem_alloc(n));
    if (!argv0_caps) return "ZORAX";
    str_copy(argv0_caps, src, n);
    str_upper(argv0_caps);
    return argv0_caps;
}

// -h and --version answer at once, before the banner.
void answer_at_once(const char *prog, const Options &opt) {
    con_set_attr(ATTR_GREY);
    if (opt.help) usage(prog);
    else cprintf("%s %s (build %u)\r\n", prog, build_version, build_number);
    plat_exit(ST_OK);
}

// "/?" and "/*" (and the target's own spellings of them) show their screen,
// which ends the run.
void information_switches(const Call &c, const char *argv0) {
    if (c.count < 2) return;
    const char *a = c.words[1];
    int sw = plat_switch(a);
    if ((a[0] == '/' && a[1] == '?') || sw == 1) help_menu();
    if ((a[0] == '/' && a[1] == '*') || sw == 2) info_screen(argv0);
}

} // namespace

void zorax_main(int argc, char **argv) {
    break_install(on_break);
    char prog[13];   // the program's name as typed, for the usage text and the version line
    path_name_part(argc > 0 ? argv[0] : "zorax", prog, sizeof prog);
    const char *argv0 = banner_name(argc, argv);

    Options opt;
    int first = plat_options(argc, argv, &opt);
    if (!plat_keeps_case())
        for (int i = 0; i < argc; ++i)
            if (i == 0 || i >= first) str_upper(argv[i]);
    if (!opt.wrong && (opt.help || opt.version)) answer_at_once(prog, opt);
    con_colour(opt.colour);
    // The names for scripts come alone: no banner, no closing line; a
    // failure shows only its error.
    const Command *early = first < argc ? find_command(argv[first]) : nullptr;
    if (plat_takes_options() && early && early->run == run_list) opt.quiet = true;
    if (opt.quiet) console_quiet();
    if (opt.answer) prompt_answer(opt.answer);
    if (opt.force) prompt_force();
    if (opt.keep) extract_keep_existing();

    banner(argv0, plat_keeps_case() ? path_last_part(argc > 0 ? argv[0] : "zorax") : nullptr);
    if (opt.wrong) {
        cprintf_attr(ATTR_LRED, "\r\nUnknown option %s; -h lists the options.\r\n", opt.wrong);
        complete(ST_ARGS);
    }
    Call call{argv + first - 1, argc - first + 1, opt};
    information_switches(call, argv0);
    if (opt.info) info_screen(argv0);
    if (call.count < 3) complete(ST_ARGS);
    const Command *command = find_command(call.words[1]);
    if (!command) complete(ST_ARGS);
    command->run(call);
    complete(ST_OK);
}
