// The add command: creates an archive, or after asking overwrites a foreign
// file or appends to an archive, then adds every file the directory search
// finds for the patterns, one complete entry after another.
//
// An entry that cannot be completed (the file cannot be read, it shrank, the
// disk is full) is cut off the archive again before the run ends, so the
// archive always holds complete entries only and a failed append leaves the
// old archive as it was.
#include "archive/commands.h"
#include "archive/existing.h"
#include "archive/format.h"
#include "archive/pack.h"
#include "archive/pipeline.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"
#include "platform/platform.h"
#include "sfx/stub_image.h"

using namespace arc;

namespace {

const char overwrite_q[] = "Warning(01): File already exists. Overwrite (y/N)?";
const char append_q[] = "Warning(02): File already exists. Append (Y/n)?";

// The block goes behind room for a record, so that a file's record and its
// first block leave in one write.
constexpr uint32_t BLOCK_AT = RECORD_SIZE;

// What a slot holds.
enum class Piece : uint8_t {
    read,          // a piece read in full
    open_failed,   // the file cannot be opened or described: the run ends before its record
    read_failed,   // the piece could not be read in full: the run ends, the entry is cut off
};

// One piece on its way from the file being added to the archive. The load
// stage fills in everything but blen; the work stage packs the piece, with
// the slot's scratch as the encoder's table.
struct AddSlot : SlotBuffers {
    Piece what = Piece::read;
    uint32_t at = 0;          // the piece's offset in its file: 0 starts the file
    uint16_t n = 0;           // piece length; one below 65400 is the file's last
    uint32_t blen = 0;        // block length (the work stage's)
    FileRecord rec = {};      // the file's record (its first piece only)
};

inline bool starts_file(const AddSlot &s) { return s.at == 0; }
inline bool ends_file(const AddSlot &s) { return s.n < PIECE_SIZE; }

// Where the load stage takes the next piece from.
enum class Source : uint8_t {
    found,     // found holds a name the search gave and the run has not taken
    search,    // the next name comes from the search
    in_file,   // the next piece comes from src
};

struct Run {
    uint16_t method = METHOD_STORED;
    const char *name = nullptr;   // the archive's name
    pfile arc = PF_BAD;
    bool fresh = false;       // this run created the archive and has completed no entry in it yet
    Pipeline<AddSlot> pipe;
    // the load stage
    Source source = Source::found;
    FindData found = {};
    pfile src = PF_BAD;
    uint32_t at = 0;          // offset of the file's next piece
    uint32_t left = 0;        // bytes of the file still to read
    // the take stage
    FileRecord rec = {};
    int64_t keep = -1;        // the start of the entry being written (0 in a new archive before
                              // its header); -1 between entries: nothing to cut
    uint32_t done = 0, written = 0;
};

void release(Run &run) { pipe_end(run.pipe); }

[[noreturn]] void close_and_fail(Run &run, uint16_t status) {
    release(run);
    file_close(run.arc);
    complete(status);
}

// Waits for the pieces in flight and cuts the archive back to run.keep, the
// end of its last whole entry (the start of the entry being written), so
// that it holds whole entries only. Every way out that leaves an entry
// incomplete passes here.
void cut_back(Run &run) {
    pipe_wait(run.pipe);
    if (run.keep >= 0) file_truncate(run.arc, run.keep);
}

[[noreturn]] void cut_and_fail(Run &run, uint16_t status) {
    cut_back(run);
    close_and_fail(run, status);
}

// A break: the incomplete entry is cut off, and an archive this run created
// that holds no entry is removed, as it did not exist before.
void on_break(void *ctx) {
    Run &run = *static_cast<Run *>(ctx);
    if (run.arc == PF_BAD) return;
    cut_back(run);
    if (!run.fresh) return;
    file_close(run.arc);
    run.arc = PF_BAD;
    file_delete(run.name);
}

// The search could not be made (no handles, no memory): an archive this run
// created that holds no entry is removed, as it did not exist before. When
// the search simply found nothing (6) the new archive stays as it stands.
[[noreturn]] void search_failed(Run &run, uint16_t status) {
    if (status != ST_NOFILES && run.fresh) {
        release(run);
        file_close(run.arc);
        file_delete(run.name);
        complete(status);
    }
    close_and_fail(run, status);
}

// Another run keeps the archive's lock: this one is refused with 3.
[[noreturn]] void refuse_in_use(Run &run) {
    file_close(run.arc);
    run.arc = PF_BAD;
    release(run);
    cprintf_attr(ATTR_LRED, "Archive in use by another run.");
    complete(ST_CREATE);
}

// Takes the writer's lock on run.arc for the rest of the run.
void lock_or_refuse(Run &run) {
    if (file_lock(run.arc) != 0) refuse_in_use(run);
}

bool write_all(pfile f, const void *p, uint32_t n) { return file_write(f, p, n) == int32_t(n); }

// The extension decides, in whatever case it was typed.
bool is_self_extracting(const char *name) {
    uint32_t len = str_len(name);
    if (len < 4) return false;
    char ext[5];
    for (uint32_t i = 0; i < 4; ++i) ext[i] = to_upper(name[len - 4 + i]);
    ext[4] = 0;
    return str_eq(ext, ".EXE") || str_eq(ext, ".COM");
}

enum class Open : uint8_t {
    create,      // no such file: a new archive
    overwrite,   // an existing file is replaced by a new archive
    append,      // run.arc is the existing archive, open and locked
};

// Decides, asking where the archive exists, between creating, overwriting
// and appending. An existing file is locked before it is looked at, so that
// a run still writing it is waited for. Ends the run when the user declines
// or the archive exists but cannot be read.
Open probe_existing(Run &run, const char *archive) {
    uint8_t *window = run.pipe.slots[0].out;
    pfile f = file_open_read(archive);
    if (f == PF_BAD) {
        // A name that is no file (a folder, a FIFO, a device), or one that
        // cannot be looked at for want of handles or memory, is no archive
        // to make either.
        FileFailure why = file_last_failure();
        if (why == FILE_NOT_REGULAR || why == FILE_NO_HANDLES || why == FILE_NO_MEMORY) {
            release(run);
            complete(why == FILE_NO_MEMORY ? ST_MEMORY : ST_OPEN);
        }
        // Not readable: new, unless it can be opened for writing, which means
        // it exists and would be replaced unseen.
        pfile w = file_open_append(archive);
        if (w == PF_BAD) return Open::create;
        file_close(w);
        release(run);
        complete(ST_CREATE);
    }
    // The writer's lock comes before the contents are looked at. A file that
    // cannot be opened for writing (read-only) has none; an append to it fails.
    run.arc = file_open_append(archive);
    if (run.arc != PF_BAD && file_lock(run.arc) != 0) {
        file_close(f);
        refuse_in_use(run);
    }
    mem_fill(window, 0, SEARCH_WINDOW);
    int32_t got = file_read(f, window, SEARCH_WINDOW);
    if (got < 0) {
        file_close(f);
        release(run);
        complete(ST_CREATE);
    }
    file_close(f);
    bool is_archive = find_signature(window, uint16_t(got), SIGNATURE, SIGNATURE_LEN) != NOT_FOUND;
    if (is_archive && answer_yes_default_yes(prompt_key(append_q))) {
        if (run.arc == PF_BAD) {
            release(run);
            complete(ST_CREATE);
        }
        return Open::append;
    }
    if (answer_yes_default_no(prompt_key(overwrite_q))) {
        file_close(run.arc);
        run.arc = PF_BAD;
        return Open::overwrite;
    }
    release(run);
    complete(ST_ABORT);
}

// Creates the archive where nothing of its name exists and takes its lock.
// False when another run got there first: the archive exists now.
bool create_new(Run &run, const char *archive) {
    run.arc = file_create_new(archive, ATTR_ARCHIVE);
    if (run.arc == PF_BAD) return false;
    lock_or_refuse(run);
    if (file_length(run.arc) == 0) {
        run.fresh = true;
        return true;
    }
    // Another run overwrote the empty file before this one had its lock.
    file_close(run.arc);
    run.arc = PF_BAD;
    return false;
}

// Checks the archive an append goes to: every entry whole, up to the end.
// An archive that ends inside an entry is refused with 5, unchanged; the
// position is placed at the end otherwise.
void check_existing(Run &run, const char *archive) {
    Reader r;
    Step s = open_archive(r, archive, run.pipe.slots[0].in);
    if (s == Step::ok) s = read_header(r);
    // The names already stored are handed to the search, so that no alias
    // it makes equals one of them.
    if (s == Step::ok) s = walk_entries(r, [](void *, const FileRecord &rec) { find_taken(rec.name); }, nullptr);
    int64_t end = r.length;
    close_archive(r);
    if (s != Step::ok) close_and_fail(run, step_status(s));
    if (file_seek(run.arc, end, SEEK_FROM_START) != end) close_and_fail(run, ST_CREATE);
}

// A new archive with the stub (for .EXE and .COM) and the header; for
// Open::create, run.arc is the file create_new made.
void create_archive(Run &run, const char *archive, Open how) {
    if (how == Open::overwrite) {
        run.arc = file_create(archive, ATTR_ARCHIVE);
        if (run.arc == PF_BAD) {
            release(run);
            complete(ST_CREATE);
        }
        lock_or_refuse(run);
    }
    // A stub or header cut short is no archive: the file is left empty.
    run.keep = 0;
    if (is_self_extracting(archive)) {
        progress_done_pct("Compressed  ", "<ZORAX SFX>", 100);
        if (!write_all(run.arc, sfx_image, sfx_image_len)) cut_and_fail(run, ST_CREATE);
    }
    uint8_t header[HEADER_SIZE];
    put_header(header);
    if (!write_all(run.arc, header, HEADER_SIZE)) cut_and_fail(run, ST_CREATE);
}

// ---------------------------------------------------------------- stages

void pack_work(void *ctx, AddSlot &s) {
    const Run &run = *static_cast<const Run *>(ctx);
    if (s.what == Piece::read)
        s.blen = pack_piece(s.in, s.n, run.method, s.out + BLOCK_AT, static_cast<LzeTable *>(s.scratch));
}

// The next name of the search, the archive itself passed over under
// whatever name the search gives it. False when the search has no more.
bool next_name(Run &run) {
    for (;;) {
        if (run.source != Source::found && !find_next(&run.found)) return false;
        run.source = Source::search;
        if (!file_same(run.arc, run.found.path)) return true;
    }
}

// Opens the next file the search delivers and gives slot its record.
// Load::item with the file open and sized; Load::last when it cannot be
// opened or described; Load::none when the search has ended.
Load open_next(Run &run, AddSlot &slot) {
    if (!next_name(run)) return Load::none;
    const FindData &found = run.found;
    slot.at = 0;
    slot.n = 0;
    slot.rec = FileRecord{};
    str_copy(slot.rec.name, found.name, sizeof slot.rec.name);
    slot.rec.attr = found.attr;
    slot.rec.date = found.date;
    slot.rec.time = found.time;
    slot.what = Piece::open_failed;
    // A size of 4 GiB or more does not fit the record.
    if (found.big) return Load::last;
    run.src = file_open_read(found.path);
    if (run.src == PF_BAD) return Load::last;
    // The size is the opened file's: exactly that many bytes are read.
    int64_t length = file_length(run.src);
    if (length < 0 || length > int64_t(0xFFFFFFFFu)) {
        file_close(run.src);
        return Load::last;
    }
    slot.what = Piece::read;
    slot.rec.size = uint32_t(length);
    run.left = slot.rec.size;
    run.at = 0;
    run.source = Source::in_file;
    return Load::item;
}

// The load stage: the next piece of the file being read, or the first of the
// next file. Pieces of 65400 bytes and a shorter last one, possibly empty.
// The slot's place in its file (at, n) is fixed before its bytes are read.
Load load_piece(Run &run, AddSlot &slot) {
    if (run.source != Source::in_file) {
        Load l = open_next(run, slot);
        if (l != Load::item) return l;
    }
    slot.what = Piece::read;
    slot.at = run.at;
    slot.n = uint16_t(run.left < PIECE_SIZE ? run.left : PIECE_SIZE);
    if (slot.n && file_read(run.src, slot.in, slot.n) != int32_t(slot.n)) {
        // A failed read, or a file that shrank since it was opened.
        file_close(run.src);
        run.source = Source::search;
        slot.what = Piece::read_failed;
        return Load::last;
    }
    run.at += slot.n;
    run.left -= slot.n;
    if (ends_file(slot)) {
        file_close(run.src);
        run.source = Source::search;
    }
    return Load::item;
}

// The take stage: writes one packed piece, in file order, with the lines a
// run without reading ahead shows at that point; a failure that the load
// stage found takes effect here.
void write_slot(Run &run, AddSlot &slot) {
    const uint8_t *from = slot.out + BLOCK_AT;
    uint32_t len = slot.blen;
    if (starts_file(slot)) {
        progress_line("Compressing ", slot.rec.name, 0);
        if (slot.what == Piece::open_failed) close_and_fail(run, ST_OPEN);
        run.rec = slot.rec;
        run.keep = file_tell(run.arc);
        if (run.keep < 0) close_and_fail(run, ST_CREATE);
        put_record(slot.out, run.rec);
        run.done = run.written = 0;
        // The record goes out before the failed piece is acted on, so that a
        // full disk there is reported as such.
        if (slot.what == Piece::read_failed && !write_all(run.arc, slot.out, RECORD_SIZE))
            cut_and_fail(run, ST_CREATE);
        from = slot.out;
        len += RECORD_SIZE;
    }
    if (slot.what == Piece::read_failed) cut_and_fail(run, ST_OPEN);
    if (!write_all(run.arc, from, len)) cut_and_fail(run, ST_CREATE);
    run.done += slot.n;
    run.written += slot.blen;
    progress_line("Compressing ", run.rec.name, percent(run.done, run.rec.size));
    if (ends_file(slot)) {
        run.keep = -1;
        run.fresh = false;
        progress_done_pct("Compressed  ", run.rec.name, percent(run.written, run.rec.size));
    }
}

} // namespace

void cmd_add(const char *archive, const Patterns &pats, uint16_t method) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nPacking ");
    write_patterns(pats);
    cprintf(" to %s\r\n\r\n", archive);

    Run run;
    run.method = method ? METHOD_LZE : METHOD_STORED;
    pipe_begin(run.pipe, uint32_t(sizeof(LzeTable)), pack_work, &run);

    run.name = archive;
    on_abort(on_break, &run);
    Open how = probe_existing(run, archive);
    // Another run may create the same new archive at the same moment: the
    // one that loses finds an existing archive.
    if (how == Open::create && !create_new(run, archive)) {
        how = probe_existing(run, archive);
        if (how == Open::create && !create_new(run, archive)) {
            release(run);
            complete(ST_CREATE);
        }
    }
    if (how == Open::append) check_existing(run, archive);
    else create_archive(run, archive, how);

    if (!find_first(pats.items, pats.count, SEARCH_MASK, &run.found)) search_failed(run, search_status(false));
    run.source = Source::found;
    auto load = [&run](AddSlot &slot) { return load_piece(run, slot); };
    while (pipe_fill(run.pipe, load)) {
        write_slot(run, pipe_head(run.pipe));
        pipe_pop(run.pipe);
    }
    uint16_t status = search_status(true);
    find_close();
    on_abort(nullptr, nullptr);
    if (status) search_failed(run, status);
    file_close(run.arc);
    release(run);
}
