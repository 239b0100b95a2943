// The extract, test and view commands on any bytes as an archive, in memory:
// each run must end as the plain model of walk_reference.h says, with the
// same status and, for extract, the same files holding the same bytes. The
// memory platform adds that only bare names of the current folder are ever
// created and that the archive is never written over; the sanitizers, that
// no run reaches outside its buffers; the fuzzer's time limit, that none loops.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "archive/commands.h"
#include "memory_platform.h"
#include "walk_reference.h"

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

[[noreturn]] void wrong(const Call &c, const char *what, int got, int want) {
    fprintf(stderr, "%c %s: %s %d, the model has %d\n", c.cmd, c.pattern, what, got, want);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memfs::reset();
    memfs::put(archive_name, data, size);

    // Each command as the model has it; a pattern that selects some names
    // mixes decoded and skipped chains.
    const Call calls[] = {{'t', "*"}, {'v', "*"}, {'t', "*.T*"}, {'v', "*.T*"}, {'x', "*"}, {'x', "?*.T*"}, {'x', "*.T*"}};
    int test_status[2] = {-1, -1};   // t with "*", with "*.T*"
    for (const Call &c : calls) {
        walk_ref::Outcome want = walk_ref::run(data, size, c.cmd, c.pattern, archive_name);
        int got = command(c.cmd, c.pattern);
        if (got != want.status) wrong(c, "status", got, want.status);
        const int which = c.pattern[0] == '*' && c.pattern[1] == 0 ? 0 : c.pattern[0] == '*' ? 1 : -1;
        if (c.cmd == 't' && which >= 0) test_status[which] = got;
        // The test reports damage exactly where extraction finds it, unless
        // extraction ends first at a file it cannot create (3).
        if (c.cmd == 'x' && which >= 0 && got != 3 && (got == 5) != (test_status[which] == 5))
            wrong(c, "damage (5) as the test has it: test", test_status[which], got);
        if (c.cmd != 'x') continue;
        // Files are created by jobs on the workers, different names in any
        // order; one name's creations keep the archive's order.
        std::vector<memfs::Created> made = memfs::created();
        auto by_name = [](const auto &a, const auto &b) { return a.name < b.name; };
        std::stable_sort(made.begin(), made.end(), by_name);
        std::stable_sort(want.created.begin(), want.created.end(), by_name);
        if (made.size() != want.created.size()) wrong(c, "files created", int(made.size()), int(want.created.size()));
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i].name != want.created[i].name || made[i].attr != want.created[i].attr ||
                made[i].data != want.created[i].data)
                wrong(c, "file created", int(i), int(made[i].data.size()));
        memfs::reset();
        memfs::put(archive_name, data, size);
    }
    return 0;
}
