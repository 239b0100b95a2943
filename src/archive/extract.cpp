// The extract command: recreates the selected files of an archive in the
// current directory, under their stored names with their stored attributes.
// A stored name that would reach outside the current directory, that lacks
// its NUL, or that names the archive itself, is refused.
//
// The files are written on the workers, many at once, each file's blocks in
// order by one job. What the user sees stays that of one file after another:
// the lines come in archive order, a new file is created by a job only where
// no file of that name exists (so removing it again loses nothing), an
// existing file is replaced only once every file before it is complete, and
// when the run ends at a file the files its jobs created behind it are
// removed again.
#include "archive/commands.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"

using namespace arc;

namespace {

// A bare name in the current directory: not empty, not "." or "..", and no
// directory or drive separator.
bool name_is_local(const char *n) {
    if (n[0] == 0 || str_eq(n, ".") || str_eq(n, "..")) return false;
    for (; *n; ++n)
        if (*n == '/' || *n == '\\' || *n == ':') return false;
    return true;
}

bool same_name(const char *a, const char *b) {
    for (;; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

// What the take stage made of a slot.
enum : uint8_t {
    TOOK_NONE,       // not taken: its file is the main thread's, or an earlier slot stopped the job
    TOOK_CREATED,    // a record: its file was created new
    TOOK_DEFERRED,   // a record: the name exists (or the file could not be created new)
    TOOK_WRITTEN,    // a block: written
    TOOK_FAILED,     // a block: the write failed
};

struct Run {
    Walker w;
    pfile out = PF_BAD;       // the file the main thread writes, or holds when the run ends
    uint32_t matched = 0;
    // The names of the records checked lately (every slot's worth): a name
    // found again among them is created only after those before it.
    char (*recent)[13] = nullptr;
    uint32_t recent_cap = 0, recent_count = 0, recent_next = 0;
};

// ---------------------------------------------------------------- a file

// A selected file starts: its output file is created, new (on a worker) or
// replacing one of that name (on the main thread, once every file before it
// is complete).
pfile start_file(const FileRecord &rec, bool replace) {
    return replace ? file_create(rec.name, rec.attr) : file_create_new(rec.name, rec.attr);
}

bool write_block(pfile out, const uint8_t *data, uint32_t n) { return file_write(out, data, n) == int32_t(n); }

// Its chain is complete: the file gets its date and is closed.
void end_file(pfile out, const FileRecord &rec) {
    file_set_time(out, rec.date, rec.time);
    file_close(out);
}

// ---------------------------------------------------------------- the end

// Undoes what the jobs behind the slot the run ends at did: their files are
// closed and the ones they created are removed again.
struct Undo {
    pfile open = PF_BAD;      // the file of the group being passed
    bool removing = false;    // the second pass
};

void undo_behind(void *ctx, WalkSlot &s) {
    Undo &u = *static_cast<Undo *>(ctx);
    if (u.removing) {
        if (s.kind == WalkKind::file && s.took == TOOK_CREATED) file_delete(s.rec.name);
        return;
    }
    if (s.kind == WalkKind::file) {
        if (u.open != PF_BAD) file_close(u.open);
        u.open = s.took == TOOK_CREATED ? s.file : PF_BAD;
    } else if (s.took == TOOK_WRITTEN) {
        u.open = s.file;   // PF_BAD once its job has closed it
    }
}

[[noreturn]] void fail(Run &run, uint16_t status) {
    Undo u;
    walk_each_taken_behind(run.w, undo_behind, &u);
    if (u.open != PF_BAD) file_close(u.open);
    u.removing = true;
    walk_each_taken_behind(run.w, undo_behind, &u);
    if (run.out != PF_BAD) file_close(run.out);
    walk_end(run.w);
    if (run.recent) mem_free(run.recent);
    complete(status);
}

// ---------------------------------------------------------------- stages

// Main thread, as each record is reached: refuses a name that is not whole
// or not local, or that is the archive's own, and keeps a name that came
// lately for the main thread.
uint16_t check_record(void *ctx, WalkSlot &slot) {
    Run &run = *static_cast<Run *>(ctx);
    const FileRecord &rec = slot.rec;
    // A name field without its NUL is damaged: nothing is created under a
    // name the record does not hold whole.
    if (!rec.terminated || !name_is_local(rec.name)) return ST_FORMAT;
    // An entry named like the archive itself would cut the archive short
    // while it is being read.
    if (file_same(run.w.r.f, rec.name)) return ST_CREATE;
    if (!run.recent) {
        slot.alone = true;
        return 0;
    }
    for (uint32_t i = 0; i < run.recent_count; ++i)
        if (same_name(run.recent[i], rec.name)) slot.alone = true;
    str_copy(run.recent[run.recent_next], rec.name, sizeof run.recent[0]);
    run.recent_next = run.recent_next + 1 == run.recent_cap ? 0 : run.recent_next + 1;
    if (run.recent_count < run.recent_cap) ++run.recent_count;
    return 0;
}

// On a worker: a file's slots in order, creating, writing and closing it.
bool take_slot(void *, WalkSlot &s, const WalkSlot *prev) {
    if (prev) s.file = prev->file;
    switch (s.kind) {
    case WalkKind::file:
        if (s.status) return false;
        s.file = s.alone ? PF_BAD : start_file(s.rec, false);
        s.took = s.file == PF_BAD ? TOOK_DEFERRED : TOOK_CREATED;
        return s.took == TOOK_CREATED;
    case WalkKind::block:
        if (s.file == PF_BAD) return false;
        if (!write_block(s.file, walk_data(s), s.got)) {
            s.took = TOOK_FAILED;
            return false;
        }
        s.took = TOOK_WRITTEN;
        if (walk_chain_done(s)) {
            end_file(s.file, s.rec);
            s.file = PF_BAD;
        }
        return true;
    case WalkKind::stop: break;
    }
    return false;
}

// Main thread, in archive order: the lines of one file after another, and
// the files that must wait for everything before them.
void show_slot(void *ctx, Event e, const WalkItem &it, WalkSlot &s) {
    Run &run = *static_cast<Run *>(ctx);
    switch (e) {
    case Event::file:
        ++run.matched;
        progress_line("Decompressing ", it.rec->name, 0);
        if (it.status) fail(run, it.status);
        run.out = PF_BAD;
        if (s.took == TOOK_DEFERRED) {
            run.out = start_file(s.rec, true);
            if (run.out == PF_BAD) fail(run, ST_CREATE);
            s.file = run.out;
        }
        return;
    case Event::block:
        if (s.took == TOOK_NONE) {
            // Its file is the main thread's.
            if (run.out == PF_BAD || !write_block(run.out, it.data, it.n)) fail(run, ST_CREATE);
            s.took = TOOK_WRITTEN;
            if (walk_chain_done(s)) {
                end_file(run.out, s.rec);
                run.out = PF_BAD;
            }
            s.file = run.out;
        } else {
            run.out = s.took == TOOK_FAILED ? s.file : PF_BAD;
            if (s.took == TOOK_FAILED) fail(run, ST_CREATE);
        }
        progress_line("Decompressing ", it.rec->name, percent(it.chain->total, it.rec->size));
        return;
    case Event::file_end:
        progress_done_pct("Decompressed  ", it.rec->name, percent(it.chain->packed, it.rec->size));
        return;
    case Event::fail: fail(run, it.status);
    }
}

} // namespace

void cmd_extract(const char *archive, const Patterns &pats) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nUnpacking ");
    write_patterns(pats);
    cprintf(" from %s\r\n\r\n", archive);

    Run run;
    WalkStages stages;
    stages.ctx = &run;
    stages.check = check_record;
    stages.take = take_slot;
    stages.show = show_slot;
    walk_begin(run.w, pats, stages);
    if (run.w.pipe.count > 1) {
        run.recent_cap = run.w.pipe.count;
        run.recent = static_cast<char(*)[13]>(mem_alloc(run.recent_cap * 13));
        if (!run.recent) fail(run, ST_MEMORY);
    }
    Step s = walk_open(run.w, archive);
    if (s != Step::ok) fail(run, step_status(s));
    s = walk_header(run.w);
    if (s != Step::ok) fail(run, step_status(s));
    walk_run(run.w);
    walk_end(run.w);
    if (run.recent) mem_free(run.recent);
    if (run.matched == 0) complete(ST_NOFILES);
}
