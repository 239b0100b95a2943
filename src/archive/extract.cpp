// The extract command: recreates the selected files of an archive in the
// current directory, under their stored names with their stored attributes.
// A stored name that would reach outside the current directory, that lacks
// its NUL, holds a control byte, or that names the archive itself, is
// refused. A file whose blocks give another total than its record is damage.
//
// An existing file is replaced only by a complete one: the entry is written
// to a temporary file beside it (file_create_temp) and takes its place once
// it is whole. When the entry fails (damage, a full disk, a break) the old
// file stays as it was and the temporary one is removed; a file that did not
// exist before is written under its own name and stays, as far as it got.
//
// The files are written on the workers, many at once, each file's blocks in
// order by one job. What the user sees stays that of one file after another:
// the lines come in archive order, a job creates a file only where nothing
// of that name exists (under the name, or else as a temporary file), an
// existing file is replaced on the main thread once every file before it is
// complete, and when the run ends at a file the files its jobs created
// behind it are removed again.
#include "archive/commands.h"
#include "archive/folders.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/names.h"
#include "base/text.h"

using namespace arc;

namespace {

// Most jobs that create and write files at once. Files created in one
// folder meet at the folder's lock in the file system, which further threads
// only spin on: on ext4 the create itself (the look-up and the new entry,
// under that lock) is about half of a small file's time, so no number of
// threads makes them more than about twice as fast. Measured with 100,000
// small files in one folder: a bare loop of create, write, stamp and close
// took 3.2-3.6 s on one thread, 1.9-2.1 s on two, 1.95-2.0 s on three and
// 2.1 s on four or eight; this extraction took 4.05 s with one such job,
// 2.64 s with two, 2.55 s with three and 2.56 s with four (medians of five),
// but three spent 6.7 s of system time against two's 4.7 s, the third
// thread mostly spinning on the lock: two buy nearly all there is. The jobs
// of a large file's blocks are few to a batch and not held back by it.
constexpr uint32_t CREATORS = 2;

// Set by -n: an existing file is kept, and its entry passed over.
bool keep_existing = false;

// What the take stage made of a slot.
enum : uint8_t {
    TOOK_NONE,       // not taken: its file is the main thread's, or an earlier slot stopped the job
    TOOK_CREATED,    // a record: its file was created under its name
    TOOK_TEMP,       // a record: the name exists; its file is a temporary one (slot.temp)
    TOOK_KEPT,       // a record: the name exists and is kept; nothing is written
    TOOK_PASSED,     // a block of a kept file: passed over
    TOOK_DEFERRED,   // a record: left to the main thread (a name seen lately, or no file could be made)
    TOOK_WRITTEN,    // a block: written
    TOOK_FAILED,     // a block: the write failed
};

// Where the screen stands: between two files, or inside a file's chain
// (between its first and its last line, where a run that ends names the
// file), which the jobs write or the main thread writes itself.
enum class Shown : uint8_t {
    between,
    jobs_file,
    own_file,
    kept,        // a file that exists, kept (-n): its blocks are passed over
};

struct Run {
    Walker w;
    uint32_t matched = 0;
    Shown shown = Shown::between;
    // The file being shown: its handle as the last slot shown left it
    // (PF_BAD once closed), and whether it is a temporary file that is to
    // replace one (kept open until then).
    pfile cur = PF_BAD;
    bool temp = false;
    // The names of the records checked lately (every slot's worth): a name
    // found again among them is left to the main thread, which creates it
    // only after those before it.
    uint32_t *recent = nullptr;   // name_key of each
    uint32_t recent_cap = 0, recent_count = 0, recent_next = 0;
    // The names tables' folders: set up by cmd_extract where there are
    // names tables, untouched elsewhere.
    Folders folders;
};

// ---------------------------------------------------------------- a file

// Its chain is complete: the file gets its mode and time (its names table's,
// or its record's date) and is closed, unless it is a temporary one, which
// stays open until it takes its place.
void end_file(pfile out, const WalkSlot &s, bool temp) {
    if (PLAT_NAMES_TABLE && s.named) file_set_detail(out, s.item.detail);
    else file_set_time(out, s.rec.date, s.rec.time);
    if (!temp) file_close(out);
}

// Creates the slot's file where nothing of its name exists: a table path
// with the folders on its way, a record's name in the current folder.
pfile create_target(const WalkSlot &s) {
    return PLAT_NAMES_TABLE && s.named ? file_create_path(s.item.detail.path, s.rec.attr)
                                       : file_create_new(s.rec.name, s.rec.attr);
}

// The character beyond ASCII that starts at *p (stepped over) as a name key
// counts it: itself in the large scripts without case (CJK, kana, Hangul)
// and among the emoji, 0 for any other, and for a byte that starts no UTF-8
// character. A system folds case beyond ASCII by its own tables (Windows
// takes É for é, Ω for ω), so every character that may have a case counts
// as one and the same.
uint32_t key_char(const uint8_t *&p) {
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more == 0) return 0;
    c &= 0x3Fu >> more;
    for (; more; --more, ++p) {
        if ((*p & 0xC0) != 0x80) return 0;
        c = c << 6 | (*p & 0x3Fu);
    }
    bool caseless = (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x1F000 && c <= 0x1FAFF) ||
                    (c >= 0x20000 && c <= 0x3FFFF);
    return caseless ? c : 0;
}

// A name's letters without regard to case, hashed: two names that may be
// one file have the same key (and seldom do two others).
uint32_t name_key(const char *n) {
    uint32_t h = 2166136261u;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(n); *p;) {
        uint32_t c = *p < 0x80 ? uint8_t(to_upper(char(*p++))) : 0x100 + key_char(p);
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// ---------------------------------------------------------------- the end

// Undoes what the jobs behind the last slot shown did, and gives up the
// file being shown: every file still open is closed, the files jobs created
// behind it are removed, and so is the temporary file being shown, so the
// file it was to replace stays as it was. The batch under way is waited
// for first.
struct Undo {
    pfile open = PF_BAD;      // the file of the group being passed
    bool temp = false;        // it is a temporary file: removed as it is closed
    bool removing = false;    // the second pass
};

void give_up(Undo &u) {
    if (u.open == PF_BAD) return;
    if (u.temp) file_discard_temp(u.open);
    else file_close(u.open);
    u.open = PF_BAD;
}

void undo_behind(void *ctx, WalkSlot &s) {
    Undo &u = *static_cast<Undo *>(ctx);
    if (u.removing) {
        if (s.kind == WalkKind::file && s.took == TOOK_CREATED) file_delete(walk_target(s));
        return;
    }
    if (s.kind == WalkKind::file) {
        give_up(u);
        u.open = s.took == TOOK_CREATED || s.took == TOOK_TEMP ? s.file : PF_BAD;
        u.temp = s.took == TOOK_TEMP;
    } else if (s.took == TOOK_WRITTEN || s.took == TOOK_FAILED) {
        u.open = s.file;   // PF_BAD once its job has closed it
    }
}

void undo(Run &run) {
    walk_wait(run.w);
    // The file being shown may be carried on by jobs behind it: their
    // slots tell its last state.
    Undo u;
    u.open = run.cur;
    u.temp = run.temp;
    run.cur = PF_BAD;
    run.temp = false;
    walk_each_unshown(run.w, undo_behind, &u);
    give_up(u);
    u.removing = true;
    walk_each_unshown(run.w, undo_behind, &u);
}

void on_break(void *ctx) { undo(*static_cast<Run *>(ctx)); }

void release(Run &run) {
    if constexpr (PLAT_NAMES_TABLE) folders_free(run.folders);
    walk_end(run.w);
    if (run.recent) mem_free(run.recent);
    run.recent = nullptr;
}

[[noreturn]] void fail(Run &run, uint16_t status) {
    on_abort(nullptr, nullptr);
    undo(run);
    release(run);
    complete(status);
}

// The run ends with 5 at the file being shown: the line names it and tells
// what became of it. A file that replaces another is given up, the old one
// staying; a new one stays as far as it was written.
// What becomes of the file being shown when the run ends at it.
const char *file_note(const Run &run) {
    return run.temp ? "The existing file is left as it was." : "The file stays as written.";
}

[[noreturn]] void fail_at_file(Run &run, const Chain *chain, bool refused) {
    report_bad_file(run.w.rec, chain, refused, refused ? nullptr : file_note(run));
    fail(run, ST_FORMAT);
}

// ---------------------------------------------------------------- stages

// Main thread, as each record is reached: refuses a name that is not whole
// or not local, and leaves a name that came lately to the main thread.
uint16_t check_record(void *ctx, WalkSlot &slot) {
    Run &run = *static_cast<Run *>(ctx);
    const FileRecord &rec = slot.rec;
    // A name field without its NUL is damaged: nothing is created under a
    // name the record does not hold whole, nor under one that is hostile.
    if (!record_name_safe(rec)) return ST_FORMAT;
    if (!run.recent) {
        slot.alone = true;
        return 0;
    }
    uint32_t key = name_key(walk_target(slot));
    for (uint32_t i = 0; i < run.recent_count; ++i)
        if (run.recent[i] == key) slot.alone = true;
    run.recent[run.recent_next] = key;
    run.recent_next = run.recent_next + 1 == run.recent_cap ? 0 : run.recent_next + 1;
    if (run.recent_count < run.recent_cap) ++run.recent_count;
    return 0;
}

// After a create that found the name taken: true when that name is the
// archive's own, which an entry must not replace while the archive is read.
// Asked only then, so that a name just created is never looked up again.
bool is_archive(const Run &run, const WalkSlot &s) {
    return file_last_failure() == FILE_TAKEN && file_same(run.w.r.f, walk_target(s));
}

// On a worker: a file's slots in order, creating, writing and closing it.
// A file is created under its name where nothing of that name exists, else
// as a temporary file beside it; anything else is left to the main thread.
bool take_slot(void *ctx, WalkSlot &s, const WalkSlot *prev) {
    const Run &run = *static_cast<const Run *>(ctx);
    if (prev) {
        s.file = prev->file;
        s.temp = prev->temp;
    }
    switch (s.kind) {
    case WalkKind::file:
        if (s.status) return false;
        s.took = TOOK_DEFERRED;
        if (s.alone) return false;
        s.file = create_target(s);
        if (s.file != PF_BAD) {
            s.took = TOOK_CREATED;
            return true;
        }
        if (file_last_failure() != FILE_TAKEN) return false;
        if (is_archive(run, s)) {
            s.status = ST_CREATE;   // shown when the slot is: the run ends there
            return false;
        }
        if (keep_existing) {
            s.took = TOOK_KEPT;
            return true;
        }
        s.file = file_create_temp(walk_target(s), s.rec.attr);
        if (s.file == PF_BAD) return false;
        s.took = TOOK_TEMP;
        s.temp = true;
        return true;
    case WalkKind::block:
        if (prev && (prev->took == TOOK_KEPT || prev->took == TOOK_PASSED)) {
            s.took = TOOK_PASSED;
            return true;
        }
        if (s.file == PF_BAD) return false;
        if (!file_write_all(s.file, walk_data(s), s.got)) {
            s.error = file_last_error();
            s.took = TOOK_FAILED;
            return false;
        }
        s.took = TOOK_WRITTEN;
        if (walk_file_done(s)) {
            end_file(s.file, s, s.temp);
            if (!s.temp) s.file = PF_BAD;
        }
        return true;
    case WalkKind::stop: break;
    }
    return false;
}

// Main thread: a file left to it is created, under its name where nothing
// of that name exists, else as a temporary file beside it.
void start_file(Run &run, const WalkSlot &s) {
    run.cur = create_target(s);
    if (run.cur == PF_BAD && is_archive(run, s)) fail(run, ST_CREATE);
    if (run.cur == PF_BAD && file_last_failure() == FILE_TAKEN) {
        if (keep_existing) {
            run.shown = Shown::kept;
            return;
        }
        run.cur = file_create_temp(walk_target(s), s.rec.attr);
        run.temp = run.cur != PF_BAD;
    }
    if (run.cur == PF_BAD) {
        fail_subject(walk_target(s), file_last_error());
        // Running out of handles or memory is no fault of the name.
        FileFailure why = file_last_failure();
        fail(run, why == FILE_NO_MEMORY ? ST_MEMORY : why == FILE_NO_HANDLES ? ST_OPEN : ST_CREATE);
    }
}

// Main thread, in archive order: the lines of one file after another, the
// files left to it, and each replacement once its file is complete. What a
// slot's take left is taken over before anything reaches the screen, so
// that a break there finds it.
void show_slot(void *ctx, Event e, const WalkItem &it, WalkSlot &s) {
    Run &run = *static_cast<Run *>(ctx);
    switch (e) {
    case Event::file:
        run.cur = PF_BAD;
        if (s.took == TOOK_CREATED || s.took == TOOK_TEMP) run.cur = s.file;
        run.temp = s.took == TOOK_TEMP;
        ++run.matched;
        pattern_set_note(run.w.set, it.rec->name);
        if (PLAT_NAMES_TABLE && s.named) {
            path_note(run.w.set, it.shown);
            folders_below(run.folders, it.shown);
        }
        progress_line("Decompressing ", it.rec->name, 0);
        if (it.status == ST_FORMAT) fail_at_file(run, nullptr, true);
        if (it.status) fail(run, it.status);
        run.shown = s.took == TOOK_DEFERRED ? Shown::own_file : s.took == TOOK_KEPT ? Shown::kept : Shown::jobs_file;
        // The main thread's file is its own to the end: s.file stays PF_BAD,
        // so no job carries it on.
        if (run.shown == Shown::own_file) start_file(run, s);
        return;
    case Event::block:
        if (run.shown == Shown::kept) return;
        if (s.took == TOOK_NONE) {
            if (run.shown != Shown::own_file || run.cur == PF_BAD || !file_write_all(run.cur, it.data, it.n)) {
                fail_subject(it.shown, file_last_error());
                fail(run, ST_CREATE);
            }
            s.took = TOOK_WRITTEN;
            if (walk_file_done(s)) {
                end_file(run.cur, s, run.temp);
                if (!run.temp) run.cur = PF_BAD;
            }
        } else {
            run.cur = s.file;
            if (s.took == TOOK_FAILED) {
                fail_subject(it.shown, s.error);
                fail(run, ST_CREATE);
            }
        }
        progress_line("Decompressing ", it.name, percent(it.done, it.size));
        return;
    case Event::file_end:
        // Complete (and closed, unless it is a temporary file). Blocks that
        // give more bytes than the record promised are damage (fewer show up
        // as the next record read as a block): such a file never takes
        // another's place.
        if (it.chain->total != it.rec->size) fail_at_file(run, it.chain, false);
        if (it.more) return;   // the file goes on in its next entry
        if (run.shown == Shown::kept) {
            run.shown = Shown::between;
            progress_done_word("Kept          ", it.name, "(exists)");
            return;
        }
        // Data that differ from the names table's checksum are damage too:
        // an old file stays, a new one stays as it came out.
        if (PLAT_NAMES_TABLE && it.sum_bad) {
            report_bad_sum(it.shown);
            fail(run, ST_FORMAT);
        }
        run.shown = Shown::between;
        if (run.temp) {
            // It takes the old file's place.
            pfile done = run.cur;
            run.cur = PF_BAD;
            run.temp = false;
            if (file_commit_temp(done, it.shown) != 0) {
                fail_subject(it.shown, file_last_error());
                fail(run, ST_CREATE);
            }
        }
        run.cur = PF_BAD;
        progress_done_pct("Decompressed  ", it.name, percent(it.packed, it.size));
        return;
    case Event::fail:
        if (PLAT_NAMES_TABLE && it.broken) {
            report_broken(*it.broken, run.shown == Shown::between ? nullptr : file_note(run));
            fail(run, it.status);
        }
        if (run.shown != Shown::between && it.status == ST_FORMAT) fail_at_file(run, nullptr, false);
        fail(run, it.status);
    }
}

// Once every file is written: the folders of the names tables that the
// patterns select, and those on the way to what was made, with their modes
// and times. A folder that cannot be made (a file or a link where it
// belongs) ends the run with 3 once the others are done.
[[maybe_unused]] void make_folders(Run &run) {
    run.matched += names_note_folders(run.w.names, run.w.set);
    folders_choose(run.folders, run.w.set.pats);
    const char *bad = nullptr;
    uint16_t status = folders_make(run.folders, &bad);
    if (!status) return;
    fail_subject(bad, file_last_error());
    fail(run, status);
}

} // namespace

void extract_keep_existing() { keep_existing = true; }

void cmd_extract(const char *archive, const Patterns &pats) {
    command_heading("Unpacking", pats, "from", archive);

    Run run;
    if constexpr (PLAT_NAMES_TABLE) run.folders = Folders{};
    WalkStages stages;
    stages.ctx = &run;
    stages.check = check_record;
    stages.take = take_slot;
    stages.take_jobs = CREATORS;
    stages.show = show_slot;
    walk_begin(run.w, pats, stages);
    if (run.w.pipe.count > 1) {
        run.recent_cap = run.w.pipe.count;
        run.recent = static_cast<uint32_t *>(mem_alloc(run.recent_cap * uint32_t(sizeof(uint32_t))));
        if (!run.recent) fail(run, ST_MEMORY);
    }
    on_abort(on_break, &run);
    Step s = walk_open(run.w, archive);
    if (s != Step::ok) fail(run, step_status(s));
    // What runs that could not clean up left of their temporary files.
    file_sweep_temps(".");
    s = walk_header(run.w);
    if (s != Step::ok) fail(run, step_status(s));
    if constexpr (PLAT_NAMES_TABLE) {
        if (!folders_load(run.folders, run.w.names)) fail(run, ST_MEMORY);
    }
    walk_run(run.w);
    on_abort(nullptr, nullptr);
    if constexpr (PLAT_NAMES_TABLE) make_folders(run);
    bool missing = report_not_found(run.w.set);
    release(run);
    if (run.matched == 0 || missing) complete(ST_NOFILES);
}
