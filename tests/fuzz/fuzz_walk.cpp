// The extract, test and view commands on any bytes as an archive, in memory.
// Each run must end with a status of the closing table that fits the
// command, create only bare names of the current folder (the memory
// platform aborts otherwise), never write over the archive, and stay inside
// its buffers and time.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "archive/commands.h"
#include "memory_platform.h"

namespace {

const char archive_name[] = "FUZZ.ZRX";

struct Call {
    char cmd;
    const char *pattern;
};

void run_call(void *ctx) {
    const Call *c = static_cast<const Call *>(ctx);
    const char *items[] = {c->pattern};
    Patterns pats{items, 1};
    switch (c->cmd) {
    case 'x': cmd_extract(archive_name, pats); break;
    case 't': cmd_test(archive_name, pats); break;
    case 'v': cmd_view(archive_name, pats); break;
    }
}

int command(char cmd, const char *pattern) {
    Call c{cmd, pattern};
    return memfs::run(run_call, &c);
}

[[noreturn]] void wrong(const char *what, int status) {
    fprintf(stderr, "%s: status %d\n", what, status);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memfs::reset();
    memfs::put(archive_name, data, size);

    // Test and view only read: 0, 5 or 6 (2 would be a failed read, which
    // memory does not have).
    int t = command('t', "*");
    if (t != 0 && t != 5 && t != 6) wrong("test", t);
    int v = command('v', "*");
    if (v != 0 && v != 5 && v != 6) wrong("view", v);
    // A pattern that selects some names mixes decoded and skipped chains.
    int ts = command('t', "*.T*");
    if (ts != 0 && ts != 5 && ts != 6) wrong("test of some", ts);

    // Extract may also meet a name it cannot create (3): a read-only file of
    // the same name extracted earlier in the run, or the archive itself.
    int x = command('x', "*");
    if (x != 0 && x != 3 && x != 5 && x != 6) wrong("extract", x);
    // Extract and test walk the same chains the same way: an archive that
    // tests sound leaves extract only its own refusals (a name that is not
    // bare, a name in the way).
    if (t == 0 && x == 6) wrong("extract found nothing where test did", x);
    if (t == 6 && x != 6) wrong("extract found files where test found none", x);
    return 0;
}
