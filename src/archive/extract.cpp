// The extract command: recreates the selected files of an archive in the
// current directory, under their stored names with their stored attributes.
// A stored name that would reach outside the current directory, that lacks
// its NUL, or that names the archive itself, is refused.
#include "archive/commands.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/names.h"
#include "base/text.h"

using namespace arc;

namespace {

// A bare name in the current directory: not empty, not "." or "..", no
// directory or drive separator, and not a device's name (base/names.h).
bool name_is_local(const char *n) {
    if (n[0] == 0 || str_eq(n, ".") || str_eq(n, "..") || name_is_device(n)) return false;
    for (; *n; ++n)
        if (*n == '/' || *n == '\\' || *n == ':') return false;
    return true;
}

// What the command holds while the walk runs: the output file being written.
struct Run {
    Walker w;
    pfile out = PF_BAD;
};

[[noreturn]] void fail(Run &run, uint16_t status) {
    if (run.out != PF_BAD) file_close(run.out);
    walk_end(run.w);
    complete(status);
}

// A selected file starts: its output file is created.
void start_file(Run &run, const FileRecord &rec) {
    progress_line("Decompressing ", rec.name, 0);
    // A name field without its NUL is damaged: nothing is created under a
    // name the record does not hold whole.
    if (!rec.terminated || !name_is_local(rec.name)) fail(run, ST_FORMAT);
    // An entry named like the archive itself would cut the archive short
    // while it is being read.
    if (file_same(run.w.r.f, rec.name)) fail(run, ST_CREATE);
    run.out = file_create(rec.name, rec.attr);
    if (run.out == PF_BAD) {
        // Running out of handles or memory is no fault of the name.
        FileFailure why = file_last_failure();
        fail(run, why == FILE_NO_MEMORY ? ST_MEMORY : why == FILE_NO_HANDLES ? ST_OPEN : ST_CREATE);
    }
}

void write_block(Run &run, const WalkItem &it) {
    if (file_write(run.out, it.data, it.n) != int32_t(it.n)) fail(run, ST_CREATE);
    progress_line("Decompressing ", it.rec->name, percent(it.chain->total, it.rec->size));
}

void end_file(Run &run, const WalkItem &it) {
    file_set_time(run.out, it.rec->date, it.rec->time);
    file_close(run.out);
    run.out = PF_BAD;
    progress_done_pct("Decompressed  ", it.rec->name, percent(it.chain->packed, it.rec->size));
}

} // namespace

void cmd_extract(const char *archive, const Patterns &pats) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nUnpacking ");
    write_patterns(pats);
    cprintf(" from %s\r\n\r\n", archive);

    Run run;
    walk_begin(run.w, pats);
    Step s = walk_open(run.w, archive);
    if (s != Step::ok) fail(run, step_status(s));
    s = walk_header(run.w);
    if (s != Step::ok) fail(run, step_status(s));

    uint32_t matched = 0;
    WalkItem it;
    for (;;) {
        switch (walk_next(run.w, it)) {
        case Event::file:
            ++matched;
            start_file(run, *it.rec);
            continue;
        case Event::block: write_block(run, it); continue;
        case Event::file_end: end_file(run, it); continue;
        case Event::fail: fail(run, it.status);
        case Event::end: break;
        }
        break;
    }
    walk_end(run.w);
    if (matched == 0) complete(ST_NOFILES);
}
