// The front end: normalises the arguments, prints the banner, answers the
// information switches and dispatches to exactly one command. Every run ends
// in the completion routine.
#include "archive/commands.h"
#include "bench/bench.h"
#include "base/console.h"
#include "base/text.h"
#include "platform/platform.h"
#include "screens/screens.h"

namespace {

const char default_pattern[] = "*.*";
const char *const default_patterns[] = {default_pattern};

// The archive name buffer, owned for the whole run.
char archive_name[80];

void on_break() { complete(ST_ABORT); }

bool has_point(const char *s) {
    for (; *s; ++s)
        if (*s == '.') return true;
    return false;
}

} // namespace

void zorax_main(int argc, char **argv) {
    break_install(on_break);
    // Every argument is kept, so that a long expanded pattern list is never
    // cut short.
    for (int i = 0; i < argc; ++i) str_upper(argv[i]);
    const char *argv0 = argc > 0 ? argv[0] : "ZORAX";
    banner(argv0);

    if (argc >= 2) {
        const char *a = argv[1];
        int sw = plat_switch(a);
        if ((a[0] == '/' && a[1] == '?') || sw == 1) help_menu();
        if ((a[0] == '/' && a[1] == '*') || sw == 2) info_screen(argv0);
    }
    if (argc < 3) complete(ST_ARGS);
    if (argv[1][0] == 'B') {
        cmd_bench(argv[2][0]);
        complete(ST_OK);
    }

    // Names that do not fit the buffer with the default extension are refused.
    const char *name = argv[2];
    uint32_t len = str_len(name);
    bool add_ext = !has_point(name);
    if (len + (add_ext ? 4 : 0) > sizeof archive_name - 1) complete(ST_ARGS);
    str_copy(archive_name, name, sizeof archive_name);
    if (add_ext) str_copy(archive_name + len, ".ZRX", sizeof archive_name - len);

    Patterns pats{default_patterns, 1};
    if (argc >= 4) {
        pats.items = argv + 3;
        pats.count = plat_patterns_are_list() ? uint32_t(argc - 3) : 1;
    }

    const char *cmd = argv[1];
    switch (cmd[0]) {
    case 'A': cmd_add(archive_name, pats, cmd[1] == '0' ? 0 : 1); break;
    case 'E':
    case 'X': cmd_extract(archive_name, pats); break;
    case 'T': cmd_test(archive_name, pats); break;
    case 'V': cmd_view(archive_name, pats); break;
    default: complete(ST_ARGS);
    }
    complete(ST_OK);
}
