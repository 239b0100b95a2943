// The test command: decodes every block of the selected files without writing
// anything and checks that each file's blocks give exactly its recorded size.
#include "archive/commands.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"

using namespace arc;

namespace {

struct Run {
    Walker w;
    uint32_t matched = 0;
};

[[noreturn]] void fail(Walker &w, uint16_t status) {
    walk_end(w);
    complete(status);
}

void show_slot(void *ctx, Event e, const WalkItem &it, WalkSlot &) {
    Run &run = *static_cast<Run *>(ctx);
    switch (e) {
    case Event::file:
        ++run.matched;
        progress_line("Checking ", it.rec->name, 0);
        return;
    case Event::block:
        progress_line("Checking ", it.rec->name, percent(it.chain->total, it.rec->size));
        return;
    case Event::file_end:
        // Blocks that give fewer bytes than the record promised show up
        // as the next record read as a block; more is damage too.
        if (it.chain->total != it.rec->size) fail(run.w, ST_FORMAT);
        if (it.sum_bad) {
            cprintf_attr(ATTR_LRED, "\r\nChecksum does not match: %s", it.shown);
            fail(run.w, ST_FORMAT);
        }
        progress_done_ok("Checked  ", it.rec->name);
        return;
    case Event::fail: fail(run.w, it.status);
    }
}

} // namespace

void cmd_test(const char *archive, const Patterns &pats) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nTesting ");
    write_patterns(pats);
    cprintf(" in %s\r\n\r\n", archive);

    Run run;
    WalkStages stages;
    stages.ctx = &run;
    stages.show = show_slot;
    walk_begin(run.w, pats, stages);
    Step s = walk_open(run.w, archive);
    if (s != Step::ok) fail(run.w, step_status(s));
    if (run.w.r.sig_pos >= STUB_MIN_TEST) progress_done_ok("Checked  ", "<ZORAX SFX>");
    s = walk_header(run.w);
    if (s != Step::ok) fail(run.w, step_status(s));
    walk_run(run.w);
    walk_end(run.w);
    if (run.matched == 0) complete(ST_NOFILES);
}
