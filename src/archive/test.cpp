// The test command: decodes every block of the selected files without writing
// anything and checks that each file's blocks give exactly its recorded size,
// and that extraction would take its name. Whatever it reports as damaged
// (5), extraction refuses too.
#include "archive/commands.h"
#include "archive/folders.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"

using namespace arc;

namespace {

struct Run {
    Walker w;
    uint32_t matched = 0;
    bool in_file = false;    // inside a file's chain: a run that ends there names it
};

void release(Run &run) {
    walk_end(run.w);
}

[[noreturn]] void fail(Run &run, uint16_t status) {
    release(run);
    complete(status);
}

void show_slot(void *ctx, Event e, const WalkItem &it, WalkSlot &) {
    Run &run = *static_cast<Run *>(ctx);
    switch (e) {
    case Event::file:
        ++run.matched;
        pattern_set_note(run.w.set, it.rec->name);
        if (PLAT_NAMES_TABLE && it.shown != it.rec->name) path_note(run.w.set, it.shown);
        progress_line("Checking ", it.name, 0);
        if (it.status) {
            report_bad_file(*it.rec, nullptr, true, nullptr);
            fail(run, it.status);
        }
        run.in_file = true;
        return;
    case Event::block:
        progress_line("Checking ", it.name, percent(it.done, it.size));
        return;
    case Event::file_end:
        // Blocks that give fewer bytes than the record promised show up
        // as the next record read as a block; more is damage too.
        if (it.chain->total != it.rec->size) {
            report_bad_file(*it.rec, it.chain, false, nullptr);
            fail(run, ST_FORMAT);
        }
        if (it.more) return;   // the file goes on in its next entry
        if (PLAT_NAMES_TABLE && it.sum_bad) {
            report_bad_sum(it.shown);
            fail(run, ST_FORMAT);
        }
        run.in_file = false;
        progress_done_ok("Checked  ", it.name);
        return;
    case Event::fail:
        if (PLAT_NAMES_TABLE && it.broken) report_broken(*it.broken, nullptr);
        else if (run.in_file && it.status == ST_FORMAT) report_bad_file(*it.rec, nullptr, false, nullptr);
        fail(run, it.status);
    }
}

} // namespace

void cmd_test(const char *archive, const Patterns &pats) {
    command_heading("Testing", pats, "in", archive);

    Run run;
    WalkStages stages;
    stages.ctx = &run;
    stages.check = refuse_unsafe_record;
    stages.show = show_slot;
    walk_begin(run.w, pats, stages);
    Step s = walk_open(run.w, archive);
    if (s != Step::ok) fail(run, step_status(s));
    if (run.w.r.sig_pos >= STUB_MIN_TEST) progress_done_ok("Checked  ", SFX_LABEL);
    s = walk_header(run.w);
    if (s != Step::ok) fail(run, step_status(s));
    walk_run(run.w);
    // A folder the patterns select is found as extraction would make it.
    if constexpr (PLAT_NAMES_TABLE) run.matched += names_note_folders(run.w.names, run.w.set);
    bool missing = report_not_found(run.w.set);
    release(run);
    if (run.matched == 0 || missing) complete(ST_NOFILES);
}
