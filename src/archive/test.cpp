// The test command: decodes every block of the selected files without writing
// anything and checks that each file's blocks give exactly its recorded size.
#include "archive/commands.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"

using namespace arc;

namespace {

[[noreturn]] void fail(Walker &w, uint16_t status) {
    walk_end(w);
    complete(status);
}

} // namespace

void cmd_test(const char *archive, const Patterns &pats) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nTesting ");
    write_patterns(pats);
    cprintf(" in %s\r\n\r\n", archive);

    Walker w;
    walk_begin(w, pats);
    Step s = walk_open(w, archive);
    if (s != Step::ok) fail(w, step_status(s));
    if (w.r.sig_pos >= STUB_MIN_TEST) progress_done_ok("Checked  ", "<ZORAX SFX>");
    s = walk_header(w);
    if (s != Step::ok) fail(w, step_status(s));

    uint32_t matched = 0;
    WalkItem it;
    for (;;) {
        switch (walk_next(w, it)) {
        case Event::file:
            ++matched;
            progress_line("Checking ", it.rec->name, 0);
            continue;
        case Event::block:
            progress_line("Checking ", it.rec->name, percent(it.chain->total, it.rec->size));
            continue;
        case Event::file_end:
            // Blocks that give fewer bytes than the record promised show up
            // as the next record read as a block; more is damage too.
            if (it.chain->total != it.rec->size) fail(w, ST_FORMAT);
            progress_done_ok("Checked  ", it.rec->name);
            continue;
        case Event::fail: fail(w, it.status);
        case Event::end: break;
        }
        break;
    }
    walk_end(w);
    if (matched == 0) complete(ST_NOFILES);
}
