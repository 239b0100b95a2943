// The extract command: recreates the selected files of an archive in the
// current directory, under their stored names with their stored attributes.
// A stored name that would reach outside the current directory, that lacks
// its NUL, or that names the archive itself, is refused.
//
// An existing file is replaced only by a complete one: the entry is written
// under a temporary name beside it and takes its place once it is whole.
// When the entry fails (damage, a full disk, a break) the old file stays as
// it was and the temporary one is removed; a file that did not exist before
// is written under its own name and stays, as far as it got.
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

// Temporary names tried in turn, ZRX00001.$$$ on; one taken (by another
// file, or a stored name of that form) is passed over.
constexpr uint32_t TEMP_NAMES = 1000;

// What the command holds while the walk runs: the output file being written,
// and the temporary name it is written under when it replaces a file.
struct Run {
    Walker w;
    pfile out = PF_BAD;
    char temp[13] = {};   // empty: out is written under the entry's own name
};

// The file being written is given up: a temporary one is removed, so the
// file it was to replace stays as it was.
void drop_file(Run &run) {
    if (run.out != PF_BAD) file_close(run.out);
    run.out = PF_BAD;
    if (run.temp[0]) file_delete(run.temp);
    run.temp[0] = 0;
}

void on_break(void *ctx) { drop_file(*static_cast<Run *>(ctx)); }

[[noreturn]] void fail(Run &run, uint16_t status) {
    drop_file(run);
    walk_end(run.w);
    complete(status);
}

// Creates a file of a free temporary name in the current directory, with the
// entry's attributes; PF_BAD when none can be made.
pfile create_temp(Run &run, uint8_t attr) {
    for (uint32_t n = 1; n <= TEMP_NAMES; ++n) {
        fmt_format(run.temp, sizeof run.temp, "ZRX%05u.$$$", n);
        pfile f = file_create_new(run.temp, attr);
        if (f != PF_BAD) return f;
        if (file_last_failure() != FILE_TAKEN) break;
    }
    run.temp[0] = 0;
    return PF_BAD;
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
    // Where something of that name exists, the entry is written beside it.
    run.out = file_create_new(rec.name, rec.attr);
    if (run.out == PF_BAD && file_last_failure() == FILE_TAKEN) run.out = create_temp(run, rec.attr);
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
    // Complete: it takes the old file's place.
    if (run.temp[0] && file_replace(run.temp, it.rec->name) != 0) fail(run, ST_CREATE);
    run.temp[0] = 0;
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
    on_abort(on_break, &run);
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
    on_abort(nullptr, nullptr);
    walk_end(run.w);
    if (matched == 0) complete(ST_NOFILES);
}
