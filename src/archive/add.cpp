// The add command: creates an archive, or after asking overwrites a foreign
// file or appends to an archive, then adds every file the directory search
// finds for the patterns, one complete entry after another.
//
// An entry that cannot be completed (the file cannot be read, it shrank, the
// disk is full) is cut off the archive again before the run ends, so the
// archive always holds complete entries only and a failed append leaves the
// old archive as it was. An archive that overwrites a file is written to a
// temporary file beside it, which takes the file's place only at the end,
// once it holds a complete entry and the run did not end with 6: otherwise
// the old file stays as it was.
#include "archive/commands.h"
#include "archive/search_status.h"
#include "archive/format.h"
#include "archive/names_table.h"
#include "archive/pack.h"
#include "archive/pipeline.h"
#include "archive/reader.h"
#include "base/blocks.h"
#include "base/console.h"
#include "base/text.h"
#include "contract/dos_forms.h"
#include "contract/platform.h"
#include "sfx/stub_image.h"

using namespace arc;

namespace {

const char overwrite_q[] = "Warning(01): File already exists. Overwrite (y/N)?";
// Where there are no names tables to join the parts of a file again.
const char TOO_BIG[] = "4 GiB or more";
const char append_q[] = "Warning(02): File already exists. Append (Y/n)?";
const char torn_q[] = "Warning(03): The last entry is torn. Cut it (y/N)?";

// The block goes behind room for a record, so that a file's record and its
// first block leave in one write.
constexpr uint32_t BLOCK_AT = RECORD_SIZE;

// A file longer than one record can tell is stored as entries of PART bytes
// and a last one of the rest, where there are names tables to join them
// (format.h). The test build of the program with ZORAX_TEST_PART_PIECES
// cuts every file longer than that many pieces, so that the tests meet
// files of many parts without writing gigabytes; the readers take parts of
// any multiple of the piece.
#ifdef ZORAX_TEST_PART_PIECES
constexpr uint32_t PART = PIECE_SIZE * ZORAX_TEST_PART_PIECES;
constexpr uint64_t WHOLE_MAX = PART;
#else
constexpr uint32_t PART = PART_SIZE;
constexpr uint64_t WHOLE_MAX = 0xFFFFFFFFu;
#endif

// What a slot holds.
enum class Piece : uint8_t {
    read,          // a piece to read, or read in full
    open_failed,   // the file cannot be opened or described: the run ends before its record
    read_failed,   // the piece could not be read in full: the run ends, the entry is cut off
    grew,          // a file planned as one piece is longer when opened: planned again
};

// What the take stage made of a slot.
enum class Took : uint8_t {
    none,          // not taken: an earlier slot stopped the run
    ok,            // written
    open_failed,   // nothing written: the file could not be opened (status 2)
    tell_failed,   // nothing written: the archive's position is unknown (status 3)
    read_failed,   // the file could not be read: the entry is cut off (status 2)
    full,          // the archive could not be written: the entry is cut off (status 3)
};

// One piece on its way from the file being added to the archive. The load
// stage decides what it is; the work stage reads and packs it, with the
// slot's scratch as the encoder's table; the take stage writes it.
struct AddSlot : SlotBuffers {
    Piece what = Piece::read;
    bool whole = false;       // a file of one piece: opened, read and closed by the work stage
    pfile src = PF_BAD;       // the file (opened by the load stage unless whole)
    uint32_t at = 0;          // the piece's offset in its entry: 0 starts the entry (a record)
    FileCount part_at = 0;    // the entry's offset in its file: 0 for its first (or only) one
    bool more = false;        // the entry is a part of its file that another follows
    uint16_t n = 0;           // piece length; one below 65400 is the entry's last
    uint32_t blen = 0;        // block length (the work stage's)
    Took took = Took::none;
    int64_t end = -1;         // the archive's length once the take stage wrote the piece
    int32_t error = 0;        // a failure's system code (the file's, or the archive's when full)
    const char *why = nullptr;   // or its reason in words, where the system gave none
    FileRecord rec = {};      // the entry's record (its first piece only)
    FindData found = {};      // how the search gave the file (its first piece only)
    FileCount size = 0;       // the file's length (its first piece only; a grown file's when opened)
    uint64_t hash;            // the piece's XXH3-64 (names tables only)
    int64_t rec_at;           // where the take stage wrote the entry's record (names tables only)
};

// An entry of the run as its names table item will tell it.
struct Logged {
    uint32_t id;              // FindData.id
    uint32_t check;           // name_check of its record's name
    int64_t rec_at;           // its record's offset in the archive file
    uint64_t sum;             // its file's checksum
    uint8_t kind;             // ITEM_FILE, or ITEM_PART for a file stored as several entries
    uint64_t part_at;         // ITEM_PART: the entry's offset in its file
    uint64_t size;            // ITEM_PART: the file's length as stored
};

inline bool starts_entry(const AddSlot &s) { return s.at == 0; }
inline bool starts_file(const AddSlot &s) { return s.at == 0 && s.part_at == 0; }
inline bool ends_entry(const AddSlot &s) { return s.n < PIECE_SIZE; }

// The short blocks of a batch, gathered by the take stage to leave in one
// write: a batch of small files costs a write of the archive, not one each.
// Each is copied once more on its way (a few KB), where a write of its own
// would cost a system call. Without memory for it every slot is written by
// itself.
constexpr uint32_t GATHER_SIZE = 512 * 1024;
constexpr uint32_t GATHER_MAX = 16384;   // the longest slot's bytes gathered
struct Gather {
    uint8_t *buf = nullptr;           // GATHER_SIZE bytes
    uint32_t fill = 0;
    AddSlot *held[MAX_BATCH];         // the slots whose bytes wait in buf, in order
    uint32_t len[MAX_BATCH];          //   and how many each
    uint32_t count = 0;
};

// Where the load stage takes the next piece from.
enum class Source : uint8_t {
    found,     // found holds a name the search gave and the run has not taken
    search,    // the next name comes from the search (or from again, first)
    in_file,   // the next piece comes from src
    grown,     // the next piece is the first of grown_rec's file, open in src
};

struct Run {
    uint16_t method = METHOD_STORED;
    const char *name = nullptr;   // the archive's name
    pfile arc = PF_BAD;
    bool fresh = false;       // this run created the archive and has completed no entry in it yet
    bool temp = false;        // arc is a temporary file, to take the place of the file named
    pfile old = PF_BAD;       // that file, held (locked) until the archive is closed
    bool whole = false;       // an entry of this run is complete
    Pipeline<AddSlot> pipe;
    Gather gather;            // the take stage's
    // the load stage
    Source source = Source::found;
    FindData found = {};
    pfile src = PF_BAD;
    uint32_t at = 0;          // offset of the entry's next piece
    uint32_t left = 0;        // bytes of the entry still to read
    FileCount part_at = 0;    // the entry's offset in its file
    FileCount after = 0;      // bytes of the file behind the entry
    uint32_t part = 0;        // the entry's number among its file's (0 for a file stored whole)
    FileRecord file_rec = {}; // the file's record, for the records of its further parts
    uint32_t file_id = 0;     // its FindData.id
    // Names given out again, in order, after a file was planned again: the
    // files behind it were loaded before it had its real length.
    FindData *again = nullptr;
    uint32_t again_at = 0, again_count = 0;   // the next, and the end (room for two rings' worth)
    uint32_t insert_at = 0;                    // where a dropped name goes
    FileRecord grown_rec = {};
    FindData grown_found = {};
    FileCount grown_size = 0;
    // the take stage (a worker's while a batch is under way)
    int64_t tail = -1;        // the archive's length as the take stage has written it
    // the show stage
    FileRecord rec = {};      // the record of the file's first entry
    FileCount size = 0;       // the file's length
    int64_t keep = -1;        // the archive's length up to its last file shown whole (or its
                              // header, or its old end), which a failure or a break cuts it
                              // back to; -1 before that is known: nothing to cut
    FileCount done = 0, written = 0;
    // The names table: the files of the run, in archive order. Set up by
    // cmd_add where there are names tables, untouched elsewhere.
    int64_t base;             // the archive header's offset
    uint64_t prev_table;      // the table before this run's, from the header, plus 1; 0: none
    Logged *log;
    uint32_t log_count, log_cap;
    bool log_short;           // no memory to log every file: no table
    Logged cur;               // the entry being shown
    uint32_t file_log;        // where the log of the file being shown starts
    uint64_t sum;             // its checksum so far
    uint16_t newest_date, newest_time;
};

void release(Run &run) {
    pipe_end(run.pipe);
    if (run.gather.buf) mem_free(run.gather.buf);
    run.gather.buf = nullptr;
    if constexpr (PLAT_NAMES_TABLE) {
        if (run.log) mem_free(run.log);
        run.log = nullptr;
    }
    if (run.again) mem_free(run.again);
    run.again = nullptr;
}

// Closes the archive. A temporary one takes the place of the file it was
// made for when keep is true and it holds a complete entry, and is given up
// otherwise, the old file staying as it was. False when it could not take
// the place.
bool close_arc(Run &run, bool keep) {
    pfile f = run.arc;
    run.arc = PF_BAD;
    // The old file is let go first: a target may not replace a file that
    // is open.
    if (run.old != PF_BAD) file_close(run.old);
    run.old = PF_BAD;
    bool ok = true;
    if (!run.temp) {
        if (f != PF_BAD) file_close(f);
    } else if (keep && run.whole) {
        ok = file_commit_temp(f, run.name) == 0;
    } else {
        file_discard_temp(f);
    }
    run.temp = false;
    return ok;
}

[[noreturn]] void close_and_fail(Run &run, uint16_t status) {
    release(run);
    bool placed = close_arc(run, status != ST_NOFILES);
    complete(placed ? status : uint16_t(ST_CREATE));
}

// Waits for the pieces in flight (the take stage's writes among them) and
// cuts the archive back to run.keep, the end of the last entry shown whole,
// so that it holds whole entries only, and only those the user was told of
// (the take stage may have written more). Every way out that leaves an
// entry incomplete passes here.
void cut_back(Run &run) {
    pipe_wait(run.pipe);
    if (run.keep >= 0) file_truncate(run.arc, run.keep);
}

[[noreturn]] void cut_and_fail(Run &run, uint16_t status) {
    fail_subject(run.name, file_last_error());
    cut_back(run);
    close_and_fail(run, status);
}

// A break: the incomplete entry is cut off, and an archive this run created
// that holds no entry is removed, as it did not exist before; one that is to
// replace a file takes its place when it holds an entry (see close_arc).
void on_break(void *ctx) {
    Run &run = *static_cast<Run *>(ctx);
    if (run.arc == PF_BAD) return;
    cut_back(run);
    if (run.temp) {
        close_arc(run, true);
        return;
    }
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

// The extension decides, in whatever case it was typed.
bool is_self_extracting(const char *name) {
    uint32_t len = str_len(name);
    if (len < 4) return false;
    const char *ext = name + len - 4;
    return mem_eq_nocase(ext, ".EXE", 4) || mem_eq_nocase(ext, ".COM", 4);
}

enum class Open : uint8_t {
    create,      // no such file: a new archive
    overwrite,   // an existing file is replaced by a new archive
    append,      // run.arc is the existing archive, open and locked
};

// What one look at the archive's name found: how to open it, or that it is
// to be looked at again.
struct Look {
    bool again;   // an empty file that may be another run's new archive
    Open how;     // otherwise
};
constexpr Look look_again = {true, Open::create};
constexpr Look open_as(Open how) { return {false, how}; }

// How often an empty file is looked at again before it is taken for a
// foreign one.
constexpr uint32_t EMPTY_TRIES = 2;

// The archive's name cannot be read: a new archive, unless the name is no
// file (a folder, a FIFO, a device: the archive cannot be created there),
// cannot be looked at for want of handles or memory, or exists and could be
// written (it would be replaced unseen).
Open unreadable(Run &run, const char *archive) {
    FileFailure why = file_last_failure();
    uint16_t refused = why == FILE_NO_MEMORY ? ST_MEMORY
                       : why == FILE_NOT_REGULAR ? ST_CREATE
                       : why == FILE_NO_HANDLES ? ST_OPEN
                                                : ST_OK;
    if (refused == ST_OK) {
        pfile w = file_open_append(archive);
        if (w == PF_BAD) return Open::create;
        file_close(w);
        refused = ST_CREATE;
    }
    fail_subject(archive, file_last_error());
    release(run);
    complete(refused);
}

// An existing archive: appended to when the user agrees (and it can be
// written), else overwritten when the user agrees; declining both ends the
// run with 100.
Open ask_existing(Run &run, bool is_archive) {
    if (is_archive && answer_yes_default_yes(prompt_key(append_q, Stake::archive))) {
        if (run.arc == PF_BAD) {
            release(run);
            fail_subject(run.name, file_last_error());
            complete(ST_CREATE);
        }
        return Open::append;
    }
    // A file that is no archive is not replaced on an answer given for the
    // archive questions (-y): that takes -f or a typed yes.
    if (answer_yes_default_no(prompt_key(overwrite_q, is_archive ? Stake::archive : Stake::foreign_file))) {
        // The file stays, held, until the new archive is closed; one that
        // cannot be written (read-only) cannot be replaced either.
        if (run.arc == PF_BAD) {
            release(run);
            fail_subject(run.name, file_last_error());
            complete(ST_CREATE);
        }
        run.old = run.arc;
        run.arc = PF_BAD;
        return Open::overwrite;
    }
    release(run);
    complete(ST_ABORT);
}

// One look at the archive's name (see probe_existing); look_again, with
// nothing held, when the file is empty and may_wait.
Look probe_once(Run &run, const char *archive, bool may_wait) {
    uint8_t *window = run.pipe.slots[0].out;
    pfile f = file_open_read(archive);
    if (f == PF_BAD) return open_as(unreadable(run, archive));
    // The writer's lock comes before the contents are looked at. A file that
    // cannot be opened for writing (read-only) has none; an append to it fails.
    run.arc = file_open_append(archive);
    if (run.arc != PF_BAD && file_lock(run.arc) != 0) {
        file_close(f);
        refuse_in_use(run);
    }
    block_fill(window, 0, SEARCH_WINDOW);
    int32_t got = file_read(f, window, SEARCH_WINDOW);
    file_close(f);
    if (got < 0) {
        release(run);
        fail_subject(archive, file_last_error());
        complete(ST_CREATE);
    }
    if (got == 0 && run.arc != PF_BAD && may_wait) {
        file_close(run.arc);
        run.arc = PF_BAD;
        return look_again;
    }
    bool is_archive = find_signature(window, uint16_t(got), SIGNATURE, SIGNATURE_LEN) != NOT_FOUND;
    return open_as(ask_existing(run, is_archive));
}

// Decides, asking where the archive exists, between creating, overwriting
// and appending. An existing file is locked before it is looked at, so that
// a run still writing it is waited for. Ends the run when the user declines
// or the archive exists but cannot be read.
Open probe_existing(Run &run, const char *archive) {
    for (uint32_t tries = 0;; ++tries) {
        Look look = probe_once(run, archive, tries < EMPTY_TRIES);
        if (!look.again) return look.how;
        // An empty file may be another run's new archive whose creator has
        // not had its lock yet: it is let in, and the file looked at again.
        clock_pause(2);
    }
}

// Creates the archive where nothing of its name exists and takes its lock.
// False when another run got there first: the archive exists now.
bool create_new(Run &run, const char *archive) {
    run.arc = file_create_new(archive, ATTR_ARCHIVE);
    if (run.arc == PF_BAD) return false;
    lock_or_refuse(run);
    if (file_length(run.arc) == 0 && file_same(run.arc, archive)) {
        run.fresh = true;
        return true;
    }
    // Another run found the empty file before this one had its lock, and
    // wrote into it or put a new archive in its place.
    file_close(run.arc);
    run.arc = PF_BAD;
    return false;
}

// Checks the archive an append goes to: every entry whole, up to the end.
// An archive that ends inside an entry (a writer that could not clean up,
// killed or without power, leaves one) has its torn tail cut off, once the
// user agrees: what was whole stays whole. Other damage is refused with 5,
// the archive unchanged. The position is placed at the end.
void check_existing(Run &run, const char *archive) {
    Reader r;
    Step s = open_archive(r, archive, run.pipe.slots[0].in);
    if (s == Step::ok) s = read_header(r);
    // The names already stored are handed to the search, so that no name
    // it gives equals one of them; the last record with the table's name is
    // the table this run's table follows, if it is one.
    struct Seen {
        Reader *r;
        int64_t last_table;
    } seen{&r, -1};
    int64_t whole = -1;
    if (s == Step::ok && PLAT_NAMES_TABLE)
        s = walk_entries(
            r,
            [](void *ctx, const FileRecord &rec) {
                Seen &k = *static_cast<Seen *>(ctx);
                find_taken(rec.name);
                if (str_eq(rec.name, TABLE_NAME)) k.last_table = k.r->rec_at;
            },
            &seen, &whole);
    else if (s == Step::ok)
        s = walk_entries(r, [](void *, const FileRecord &rec) { find_taken(rec.name); }, nullptr, &whole);
    int64_t end = r.length;
    if constexpr (PLAT_NAMES_TABLE) run.base = r.sig_pos;
    if (PLAT_NAMES_TABLE && (s == Step::ok || s == Step::torn) && seen.last_table >= 0) {
        uint8_t g[RECORD_SIZE + BLOCK_HEADER_SIZE + 4];
        if (file_seek(r.f, seen.last_table, SEEK_FROM_START) == seen.last_table &&
            file_read(r.f, g, sizeof g) == int32_t(sizeof g) && g[RECORD_SIZE] == METHOD_STORED &&
            table_magic_at(g + RECORD_SIZE + BLOCK_HEADER_SIZE))
            run.prev_table = uint64_t(seen.last_table - r.sig_pos) + 1;
    }
    close_archive(r);
    if (s == Step::torn) {
        if (!answer_yes_default_no(prompt_key(torn_q, Stake::archive))) {
            on_abort(nullptr, nullptr);
            close_and_fail(run, ST_ABORT);
        }
        if (file_truncate(run.arc, whole) != 0) close_and_fail(run, ST_CREATE);
        cprintf_attr(ATTR_LRED, "Cut off %lu bytes of a torn entry at the end.\r\n", (unsigned long)(end - whole));
        end = whole;
        s = Step::ok;
    }
    if (s != Step::ok) close_and_fail(run, step_status(s));
    if (file_seek(run.arc, end, SEEK_FROM_START) != end) close_and_fail(run, ST_CREATE);
    run.keep = end;
}

// A new archive with the stub (for .EXE and .COM) and the header; for
// Open::create, run.arc is the file create_new made.
void create_archive(Run &run, const char *archive, Open how) {
    if (how == Open::overwrite) {
        run.arc = file_create_temp(archive, ATTR_ARCHIVE);
        if (run.arc == PF_BAD) {
            release(run);
            fail_subject(archive, file_last_error());
            close_arc(run, false);
            complete(ST_CREATE);
        }
        run.temp = true;
    }
    // A stub or header cut short is no archive: the file is left empty.
    run.keep = 0;
    if (is_self_extracting(archive)) {
        progress_done_pct("Compressed  ", SFX_LABEL, 100);
        if (!file_write_all(run.arc, sfx_image, sfx_image_len)) cut_and_fail(run, ST_CREATE);
    }
    uint8_t header[HEADER_SIZE];
    put_header(header);
    if (!file_write_all(run.arc, header, HEADER_SIZE)) cut_and_fail(run, ST_CREATE);
    int64_t at = file_tell(run.arc);
    if (at < 0) cut_and_fail(run, ST_CREATE);
    if constexpr (PLAT_NAMES_TABLE) run.base = at - HEADER_SIZE;
    run.keep = at;
}

// ---------------------------------------------------------------- stages

// The work stage: reads the piece (a file of one piece is opened, read and
// closed here, so that many small files are read at once) and packs it.
void pack_work(void *ctx, AddSlot &s) {
    const Run &run = *static_cast<const Run *>(ctx);
    if (s.what != Piece::read) return;
    if (s.whole) {
        // The size is the opened file's: exactly that many bytes are read.
        int64_t length;
        s.src = file_open_sized(s.found.path, &length);
        if (s.src == PF_BAD) {
            s.error = file_last_error();
            s.what = Piece::open_failed;
            return;
        }
        if (length < 0) {
            file_close(s.src);
            s.what = Piece::open_failed;
            return;
        }
        if (length >= PIECE_SIZE) {
            s.size = FileCount(length);
            s.what = Piece::grew;   // src stays open for the file's new plan
            return;
        }
        s.rec.size = uint32_t(length);
        s.n = uint16_t(length);
    }
    int32_t read = s.n ? file_read_at(s.src, s.in, s.n, int64_t(s.part_at) + s.at) : 0;
    if (s.whole) file_close(s.src);
    // A failed read, or a file that shrank since it was opened.
    if (read != int32_t(s.n)) {
        if (read < 0) s.error = file_last_error();
        else s.why = "it shrank while it was read";
        s.what = Piece::read_failed;
        return;
    }
    if constexpr (PLAT_NAMES_TABLE) s.hash = data_hash(s.in, s.n, 0);
    s.blen = pack_piece(s.in, s.n, run.method, s.out + BLOCK_AT, static_cast<LzeTable *>(s.scratch));
}

// The next name: one given out again, or the search's next, the archive
// itself passed over under whatever name the search gives it, and so is the
// file it is to replace. False when the search has no more.
bool next_name(Run &run) {
    if (run.again_at < run.again_count) {
        run.found = run.again[run.again_at++];
        run.source = Source::search;
        return true;
    }
    for (;;) {
        if (run.source != Source::found && !find_next(&run.found)) return false;
        run.source = Source::search;
        if (!file_is_found(run.arc, run.found) && !(run.old != PF_BAD && file_is_found(run.old, run.found)))
            return true;
    }
}

// Plans the file of size bytes, open in run.src, from its first piece: one
// entry, or, when it is longer than a record can tell, entries of PART bytes
// and a last one of the rest, each under a record name of its own. False,
// with slot.why set, when it cannot be stored.
bool plan_file(Run &run, AddSlot &slot, uint64_t size) {
    if (!PLAT_NAMES_TABLE && size > WHOLE_MAX) {
        slot.why = TOO_BIG;
        return false;
    }
    slot.size = FileCount(size);
    run.at = 0;
    run.part_at = 0;
    run.part = 0;
    run.file_id = slot.found.id;
    uint32_t first = uint32_t(size);
    if (PLAT_NAMES_TABLE && size > WHOLE_MAX) {
        // Every part's name is made before anything of the file is
        // written (the search keeps them), so that none is missing later.
        for (uint64_t p = 0; p * PART < size; ++p)
            if (!find_part_name(slot.found.id, uint32_t(p), slot.rec.name)) {
                slot.why = "no record name is left for its parts";
                return false;
            }
        find_part_name(slot.found.id, 0, slot.rec.name);
        first = PART;
    }
    slot.rec.size = first;
    run.left = first;
    run.after = FileCount(size - first);
    run.file_rec = slot.rec;
    run.source = Source::in_file;
    return true;
}

// Gives slot the next file the search delivers and its record. A file the
// search found shorter than a piece is left to the work stage whole;
// a longer one is opened here and sized. Load::item with the file planned;
// Load::last when it cannot be opened or described; Load::none when the
// search has ended.
Load open_next(Run &run, AddSlot &slot) {
    slot.at = 0;
    slot.n = 0;
    slot.src = PF_BAD;
    if (run.source == Source::grown) {
        slot.rec = run.grown_rec;
        slot.found = run.grown_found;
        slot.what = Piece::read;
        if (plan_file(run, slot, run.grown_size)) return Load::item;
        file_close(run.src);
        run.source = Source::search;
        slot.what = Piece::open_failed;
        return Load::last;
    }
    if (!next_name(run)) return Load::none;
    const FindData &found = run.found;
    slot.found = found;
    slot.rec = FileRecord{};
    str_copy(slot.rec.name, found.name, sizeof slot.rec.name);
    slot.rec.attr = found.attr;
    slot.rec.date = found.date;
    slot.rec.time = found.time;
    slot.what = Piece::open_failed;
    if (found.size < PIECE_SIZE && !found.big) {
        slot.what = Piece::read;
        slot.whole = true;
        return Load::item;
    }
    int64_t length;
    run.src = file_open_sized(found.path, &length);
    if (run.src == PF_BAD) {
        slot.error = file_last_error();
        return Load::last;
    }
    if (length < 0 || !plan_file(run, slot, uint64_t(length))) {
        file_close(run.src);
        run.source = Source::search;
        return Load::last;
    }
    slot.what = Piece::read;
    return Load::item;
}

// The load stage: the next piece of the file being read, or the first of the
// next file. Pieces of 65400 bytes and a shorter last one, possibly empty,
// in each entry. The slot's place in its file (part_at, at, n) is fixed
// here; its bytes are read by the work stage.
Load load_piece(Run &run, AddSlot &slot) {
    slot.took = Took::none;
    slot.blen = 0;
    slot.whole = false;
    slot.error = 0;
    slot.why = nullptr;
    slot.part_at = 0;
    slot.more = false;
    if (run.source != Source::in_file) {
        Load l = open_next(run, slot);
        if (l != Load::item || slot.whole) return l;
    } else if constexpr (PLAT_NAMES_TABLE) {
        // A further part of the file: an entry of its own, under the name
        // its plan made.
        if (run.at == 0 && run.part > 0) {
            slot.rec = run.file_rec;
            find_part_name(run.file_id, run.part, slot.rec.name);
            slot.rec.size = run.left;
        }
    }
    slot.what = Piece::read;
    slot.src = run.src;
    slot.at = run.at;
    slot.part_at = run.part_at;
    bool more = PLAT_NAMES_TABLE && run.after > 0;
    slot.more = more;
    slot.n = uint16_t(run.left < PIECE_SIZE ? run.left : PIECE_SIZE);
    run.at += slot.n;
    run.left -= slot.n;
    if (!ends_entry(slot)) return Load::item;
    if (!more) {
        run.source = Source::search;
        return Load::item;
    }
    run.part_at += run.at;
    ++run.part;
    run.left = run.after < PART ? uint32_t(run.after) : PART;
    run.after -= run.left;
    run.at = 0;
    return Load::item;
}

// The inspect stage: a failed piece ends the run (nothing behind it is
// needed); a file that turned out longer than one piece is planned again
// from its start, and the files behind it after it.
Verdict inspect_piece(Run &run, AddSlot &slot) {
    if (slot.what == Piece::open_failed || slot.what == Piece::read_failed) return Verdict::last;
    if (slot.what != Piece::grew) return Verdict::keep;
    run.grown_rec = slot.rec;
    run.grown_found = slot.found;
    run.grown_size = slot.size;
    run.src = slot.src;
    run.source = Source::grown;
    // The names dropped now go out before those still waiting from an
    // earlier plan.
    uint32_t rest = run.again_count - run.again_at;
    for (uint32_t i = 0; i < rest; ++i) run.again[i] = run.again[run.again_at + i];
    run.again_at = run.insert_at = 0;
    run.again_count = rest;
    return Verdict::again;
}

// A slot dropped behind a file planned again: a file it starts is given out
// again in its turn, and one the load stage opened is closed.
// There is always room: one plan drops at most one ring of slots, and what
// an earlier plan left waiting is less than a ring; a single slot drops none.
void drop_piece(Run &run, AddSlot &slot) {
    if (slot.what == Piece::grew || !starts_file(slot)) return;
    ZORAX_INVARIANT(run.again && run.again_count < 2 * run.pipe.count);
    for (uint32_t i = run.again_count; i > run.insert_at; --i) run.again[i] = run.again[i - 1];
    run.again[run.insert_at++] = slot.found;
    ++run.again_count;
    if (!slot.whole && slot.src != PF_BAD) file_close(slot.src);
}

// The take stage, on a worker: writes the packed pieces of a batch one
// after another in file order, and stops at the first that ends the run.
// Nothing here reaches the screen: show_piece tells what happened.
// Writes the gathered slots. Those whose bytes went out whole are written;
// the first that did not is the one the archive could not take (the disk is
// full), and the ones behind it are not taken. False when not all went out.
bool flush_gathered(Run &run) {
    Gather &g = run.gather;
    if (!g.count) return true;
    int32_t put = file_write(run.arc, g.buf, g.fill);
    bool all = put == int32_t(g.fill);
    if (!all) {
        uint32_t out = put < 0 ? 0 : uint32_t(put), at = 0;
        bool failed = false;
        for (uint32_t i = 0; i < g.count; ++i) {
            at += g.len[i];
            if (at <= out) continue;
            g.held[i]->took = failed ? Took::none : Took::full;
            failed = true;
        }
    }
    g.fill = g.count = 0;
    return all;
}

void take_done(void *ctx) { flush_gathered(*static_cast<Run *>(ctx)); }

// Writes len bytes of the slot at from, or gathers them (see Gather); what
// was gathered goes out first where they are written on their own, or where
// they do not fit. Where that fails, the slot is not taken (Took::none).
void write_piece(Run &run, AddSlot &slot, const uint8_t *from, uint32_t len) {
    Gather &g = run.gather;
    bool gather = g.buf && len <= GATHER_MAX;
    if ((!gather || g.fill + len > GATHER_SIZE) && !flush_gathered(run)) return;
    if (!gather) {
        slot.took = file_write_all(run.arc, from, len) ? Took::ok : Took::full;
        return;
    }
    mem_copy(g.buf + g.fill, from, len);
    g.fill += len;
    g.held[g.count] = &slot;
    g.len[g.count++] = len;
    slot.took = Took::ok;   // unless the write of the gathered slots fails
}

bool take_piece(void *ctx, AddSlot &slot, const AddSlot *) {
    Run &run = *static_cast<Run *>(ctx);
    const uint8_t *from = slot.out + BLOCK_AT;
    uint32_t len = slot.blen;
    // Where the run stops at this slot, what was gathered before it goes out
    // first (the slots before it are then written or not, and the record of
    // a file that failed follows them).
    if (slot.what != Piece::read && !flush_gathered(run)) return false;
    if (starts_entry(slot)) {
        if (slot.what == Piece::open_failed) {
            slot.took = Took::open_failed;
            return false;
        }
        // The take stage alone writes the archive: once its length is known,
        // the writes tell where it ends.
        if (run.tail < 0) run.tail = file_tell(run.arc);
        if (run.tail < 0) {
            slot.took = Took::tell_failed;
            return false;
        }
        if constexpr (PLAT_NAMES_TABLE) slot.rec_at = run.tail;
        uint8_t raw[RECORD_SIZE];
        put_record(raw, slot.rec);
        block_put(slot.out, raw, RECORD_SIZE);
        // The record goes out before the failed piece is acted on, so that a
        // full disk there is reported as such.
        if (slot.what == Piece::read_failed) {
            slot.took = file_write_all(run.arc, slot.out, RECORD_SIZE) ? Took::read_failed : Took::full;
            return false;
        }
        from = slot.out;
        len += RECORD_SIZE;
    }
    if (slot.what == Piece::read_failed) {
        slot.took = Took::read_failed;
        return false;
    }
    write_piece(run, slot, from, len);
    run.tail += len;
    slot.end = run.tail;
    return slot.took == Took::ok;
}

bool same_writer(const AddSlot &, const AddSlot &) { return true; }

// A piece's packing is worth its bytes; a file of one piece is opened,
// read and closed too, which is worth a job of its own however short it is.
uint32_t pack_weight(const AddSlot &s) { return s.whole ? s.found.size + JOB_WEIGHT : s.n; }

// ---------------------------------------------------------------- names table

// Notes the entry just completed for the names table.
[[maybe_unused]] void log_entry(Run &run) {
    if (run.log_short) return;
    if (run.log_count == run.log_cap) {
        uint32_t cap = run.log_cap ? run.log_cap * 2 : 256;
        Logged *more = cap > run.log_cap ? static_cast<Logged *>(mem_alloc(cap * uint32_t(sizeof(Logged)))) : nullptr;
        if (!more) {
            run.log_short = true;
            return;
        }
        for (uint32_t i = 0; i < run.log_count; ++i) more[i] = run.log[i];
        if (run.log) mem_free(run.log);
        run.log = more;
        run.log_cap = cap;
    }
    run.log[run.log_count++] = run.cur;
    // The table's record carries the newest stamp of its run's files.
    uint32_t stamp = uint32_t(run.rec.date) << 16 | run.rec.time;
    if (stamp > (uint32_t(run.newest_date) << 16 | run.newest_time)) {
        run.newest_date = run.rec.date;
        run.newest_time = run.rec.time;
    }
}

// The table's bytes go out as stored blocks of whole pieces, filled item by
// item: the block's header at the buffer's start, its payload behind it.
struct TableOut {
    pfile arc;
    uint8_t *block;           // BLOCK_HEADER_SIZE + PIECE_SIZE bytes
    uint32_t fill = 0;        // payload bytes in the block
    bool ok = true;
};

void table_flush(TableOut &t) {
    put_block_header(t.block, METHOD_STORED, uint16_t(t.fill));
    t.ok = t.ok && file_write_all(t.arc, t.block, BLOCK_HEADER_SIZE + t.fill);
    t.fill = 0;
}

void table_put(TableOut &t, const uint8_t *p, uint32_t n) {
    while (n) {
        uint32_t room = PIECE_SIZE - t.fill, k = n < room ? n : room;
        mem_copy(t.block + BLOCK_HEADER_SIZE + t.fill, p, k);
        t.fill += k;
        p += k;
        n -= k;
        if (t.fill == PIECE_SIZE) table_flush(t);
    }
}

// The longest item written: a path longer than this is left out of the
// table (its file keeps its stored name).
constexpr uint32_t ITEM_MAX = BUFFER_SIZE - 64;

// Writes the run's names table as one more entry: an item for each file,
// then one for each folder the search walked into, in the order walked. A
// run that found neither writes none, and neither does one whose files could
// not all be logged; a table that cannot be written whole is cut off again,
// so the run's files stay under their stored names.
[[maybe_unused]] void write_table(Run &run) {
    FileDetail d;
    if (run.log_count == 0 && !find_folder(0, &d)) return;
    if (run.log_short) {
        cprintf_attr(ATTR_LRED, "No memory for the names table: the files keep their stored names.\r\n");
        return;
    }
    uint8_t *item = run.pipe.slots[0].in;
    uint64_t total = TABLE_HEAD_SIZE + TRAILER_SIZE;
    for (uint32_t i = 0; i < run.log_count; ++i) {
        if (!find_detail(run.log[i].id, &d)) continue;
        uint32_t n = item_size(d, true, run.log[i].kind);
        if (n <= ITEM_MAX) total += n;
    }
    for (uint32_t i = 0; find_folder(i, &d); ++i) {
        uint32_t n = folder_item_size(d);
        if (n <= ITEM_MAX) total += n;
        if (total > 0xFFFFFFFFu) return;
    }
    if (total > 0xFFFFFFFFu) return;
    int64_t at = file_tell(run.arc);
    if (at < 0) cut_and_fail(run, ST_CREATE);
    FileRecord rec = {};
    str_copy(rec.name, TABLE_NAME, sizeof rec.name);
    rec.attr = ATTR_ARCHIVE;
    rec.size = uint32_t(total);
    // A run of folders alone has no file to date it by.
    rec.date = run.log_count ? run.newest_date : DOS_DATE_FIRST;
    rec.time = run.newest_time;
    uint8_t raw[RECORD_SIZE];
    put_record(raw, rec);
    TableOut t{run.arc, run.pipe.slots[0].out};
    t.ok = file_write_all(run.arc, raw, RECORD_SIZE);
    uint8_t head[TABLE_HEAD_SIZE];
    put_table_head(head);
    table_put(t, head, TABLE_HEAD_SIZE);
    uint64_t items_sum = 0;
    for (uint32_t i = 0; i < run.log_count && t.ok; ++i) {
        const Logged &l = run.log[i];
        if (!find_detail(l.id, &d) || item_size(d, true, l.kind) > ITEM_MAX) continue;
        // A part tells the length its file was stored with.
        if (l.kind == ITEM_PART) d.size = l.size;
        uint32_t n = put_item(item, l.kind, uint64_t(l.rec_at - run.base), l.check, d, true, l.sum, l.part_at);
        items_sum = chain_sum(items_sum, data_hash(item, n, 0));
        table_put(t, item, n);
    }
    for (uint32_t i = 0; t.ok && find_folder(i, &d); ++i) {
        if (folder_item_size(d) > ITEM_MAX) continue;
        uint32_t n = put_folder_item(item, d);
        items_sum = chain_sum(items_sum, data_hash(item, n, 0));
        table_put(t, item, n);
    }
    uint8_t tail[TRAILER_SIZE];
    put_trailer(tail, Trailer{uint64_t(at - run.base), run.prev_table, items_sum, uint32_t(total)});
    table_put(t, tail, TRAILER_SIZE);
    table_flush(t);   // the last piece, shorter than a whole one, possibly empty
    if (!t.ok) cut_and_fail(run, ST_CREATE);
    int64_t end = file_tell(run.arc);
    if (end < 0) cut_and_fail(run, ST_CREATE);
    run.keep = end;
    // A complete entry (the only one where the run found folders alone).
    run.fresh = false;
    run.whole = true;
}

// The show stage: the lines a run without reading ahead shows for the piece,
// in file order, and the failure the take stage met there. A file stored as
// several entries is one file here: one line, under its first record's
// name, and whole (run.keep) only with its last entry.
void show_piece(Run &run, AddSlot &slot) {
    if (starts_file(slot)) {
        progress_line("Compressing ", slot.rec.name, 0);
        run.rec = slot.rec;
        run.size = slot.more ? slot.size : slot.rec.size;
        run.done = run.written = 0;
        if constexpr (PLAT_NAMES_TABLE) {
            run.cur.id = slot.found.id;
            run.file_log = run.log_count;
            run.sum = 0;
        }
    }
    if constexpr (PLAT_NAMES_TABLE) {
        if (starts_entry(slot)) {
            run.cur.check = name_check(slot.rec.name);
            run.cur.rec_at = slot.rec_at;
            run.cur.kind = slot.more || slot.part_at ? ITEM_PART : ITEM_FILE;
            run.cur.part_at = slot.part_at;
            run.cur.size = run.size;
        }
    }
    // The file the failure concerns, and why.
    if (slot.took == Took::open_failed || slot.took == Took::read_failed)
        fail_subject(run.rec.name, slot.error, slot.why);
    if (slot.took == Took::full) fail_subject(run.name, slot.error);
    switch (slot.took) {
    case Took::ok: break;
    case Took::open_failed: close_and_fail(run, ST_OPEN);
    case Took::tell_failed: close_and_fail(run, ST_CREATE);
    case Took::read_failed: cut_and_fail(run, ST_OPEN);
    case Took::full:
    case Took::none: cut_and_fail(run, ST_CREATE);
    }
    run.done += slot.n;
    run.written += slot.blen;
    // The closing empty piece of a part that another follows is no piece
    // of the file: the checksum runs over the file's pieces alone.
    if constexpr (PLAT_NAMES_TABLE) {
        if (!(slot.more && ends_entry(slot))) run.sum = chain_sum(run.sum, slot.hash);
    }
    progress_line("Compressing ", run.rec.name, percent(run.done, run.size));
    if (!ends_entry(slot)) return;
    if constexpr (PLAT_NAMES_TABLE) log_entry(run);
    if (slot.more) return;
    if (!slot.whole) file_close(slot.src);
    run.keep = slot.end;
    run.fresh = false;
    run.whole = true;
    if constexpr (PLAT_NAMES_TABLE) {
        for (uint32_t i = run.file_log; i < run.log_count; ++i) run.log[i].sum = run.sum;
    }
    progress_done_pct("Compressed  ", run.rec.name, percent(run.written, run.size));
}

} // namespace

void cmd_add(const char *archive, const Patterns &pats, uint16_t method) {
    command_heading("Packing", pats, "to", archive);

    Run run;
    if constexpr (PLAT_NAMES_TABLE) {
        run.base = 0;
        run.prev_table = 0;
        run.log = nullptr;
        run.log_count = run.log_cap = 0;
        run.log_short = false;
        run.cur = Logged{};
        run.file_log = 0;
        run.sum = 0;
        run.newest_date = run.newest_time = 0;
    }
    run.method = method ? METHOD_LZE : METHOD_STORED;
    pipe_begin(run.pipe, uint32_t(sizeof(LzeTable)), pack_work, take_piece, same_writer, &run);
    run.pipe.weight = pack_weight;
    if (run.pipe.count > 1) {
        run.again = static_cast<FindData *>(mem_alloc(uint32_t(sizeof(FindData)) * 2 * run.pipe.count));
        if (!run.again) {
            release(run);
            complete(ST_MEMORY);
        }
        run.gather.buf = static_cast<uint8_t *>(mem_alloc(GATHER_SIZE));
        run.pipe.taken = take_done;
    }

    run.name = archive;
    // What runs that could not clean up left of their temporary files.
    file_sweep_temps(archive);
    on_abort(on_break, &run);
    Open how = probe_existing(run, archive);
    // Another run may create the same new archive at the same moment: the
    // one that loses finds an existing archive.
    if (how == Open::create && !create_new(run, archive)) {
        how = probe_existing(run, archive);
        if (how == Open::create && !create_new(run, archive)) {
            release(run);
            fail_subject(archive, file_last_error());
            complete(ST_CREATE);
        }
    }
    if (how == Open::append) check_existing(run, archive);
    else create_archive(run, archive, how);

    bool files = find_first(pats.items, pats.count, SEARCH_MASK, &run.found);
    // Folders found without a file in them are what the run adds: its
    // names table.
    bool folders = false;
    if constexpr (PLAT_NAMES_TABLE) {
        FileDetail folder;
        folders = !files && find_failure() == SEARCH_DONE && find_folder(0, &folder);
    }
    if (!files && !folders) search_failed(run, search_status(false));
    run.source = Source::found;
    if (files)
        pipe_run(
            run.pipe, [&run](AddSlot &slot) { return load_piece(run, slot); },
            [&run](AddSlot &slot) { return inspect_piece(run, slot); },
            [&run](AddSlot &slot) { drop_piece(run, slot); }, [&run](AddSlot &slot) { show_piece(run, slot); });
    uint16_t status = search_status(true);
    // Names given that selected nothing (6) leave the files found whole:
    // their table follows them. A search that failed ends without one.
    if constexpr (PLAT_NAMES_TABLE) {
        if (!status || status == ST_NOFILES) write_table(run);
    }
    find_close();
    on_abort(nullptr, nullptr);
    if (status) search_failed(run, status);
    release(run);
    if (!close_arc(run, true)) complete(ST_CREATE);
}
