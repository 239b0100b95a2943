// The list command: the names of the selected entries, for scripts. It walks
// the archive as test does (the names table's paths where there is one), so
// that what it lists is what extraction would make, and writes each name
// once its entry has proved whole.
#include "archive/commands.h"
#include "archive/folders.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"

using namespace arc;

namespace {

struct Run {
    Walker w;
    bool nul = false;
    bool written = true;     // every name went out
    uint32_t listed = 0;
};

[[noreturn]] void fail(Run &run, uint16_t status) {
    walk_end(run.w);
    complete(status);
}

void show_slot(void *ctx, Event e, const WalkItem &it, WalkSlot &) {
    Run &run = *static_cast<Run *>(ctx);
    switch (e) {
    case Event::file:
        pattern_set_note(run.w.set, it.rec->name);
        if (it.status) fail(run, it.status);
        return;
    case Event::block: return;
    case Event::file_end: {
        if (it.chain->total != it.rec->size || (PLAT_NAMES_TABLE && it.sum_bad)) {
            fail_subject(it.shown, 0, "damaged");
            fail(run, ST_FORMAT);
        }
        if (it.more) return;   // the file goes on in its next entry
        char end = run.nul ? 0 : '\n';
        run.written = run.written && out_write(it.shown, str_len(it.shown)) && out_write(&end, 1);
        ++run.listed;
        return;
    }
    case Event::fail:
        if (PLAT_NAMES_TABLE && it.broken) fail_subject(it.shown, 0, "damaged");
        fail(run, it.status);
    }
}

} // namespace

void cmd_list(const char *archive, const Patterns &pats, bool nul) {
    Run run;
    run.nul = nul;
    WalkStages stages;
    stages.ctx = &run;
    stages.check = refuse_unsafe_record;
    stages.show = show_slot;
    walk_begin(run.w, pats, stages);
    Step s = walk_open(run.w, archive);
    if (s == Step::ok) s = walk_header(run.w);
    if (s != Step::ok) fail(run, step_status(s));
    walk_run(run.w);
    // Files alone are listed; a name given that names a folder has found it.
    if constexpr (PLAT_NAMES_TABLE) names_note_folders(run.w.names, run.w.set);
    bool missing = report_not_found(run.w.set);
    walk_end(run.w);
    if (!run.written) complete(ST_CREATE);
    if (run.listed == 0 || missing) complete(ST_NOFILES);
}
