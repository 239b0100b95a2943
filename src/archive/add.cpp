// The add command: creates an archive, or after asking overwrites a foreign
// file or appends to an archive, then adds every file the directory search
// finds for the patterns, one complete entry after another.
//
// An entry that cannot be completed (the file cannot be read, it shrank, the
// disk is full) is cut off the archive again before the run ends, so the
// archive always holds complete entries only and a failed append leaves the
// old archive as it was.
#include "archive/buffers.h"
#include "archive/commands.h"
#include "archive/format.h"
#include "archive/pack.h"
#include "base/console.h"
#include "base/text.h"
#include "lze/lze.h"
#include "platform/platform.h"
#include "sfx/stub_image.h"

namespace arc {

uint32_t pack_piece(const uint8_t *piece, uint16_t n, uint16_t method, uint8_t *block) {
    uint8_t *payload = block + BLOCK_HEADER_SIZE;
    if (method == METHOD_LZE && n > 0) {
        uint16_t c = lze_compress(piece, payload, n);
        if (c < n) {
            put_block_header(block, METHOD_LZE, c);
            return BLOCK_HEADER_SIZE + c;
        }
    }
    put_block_header(block, METHOD_STORED, n);
    mem_copy(payload, piece, n);
    return BLOCK_HEADER_SIZE + n;
}

} // namespace arc

using namespace arc;

namespace {

const char overwrite_q[] = "Warning(01): File already exists. Overwrite (y/N)?";
const char append_q[] = "Warning(02): File already exists. Append (Y/n)?";

// The block goes behind room for a record, so that a file's record and its
// first block leave in one write.
constexpr uint32_t BLOCK_AT = RECORD_SIZE;
static_assert(BLOCK_AT + BLOCK_HEADER_SIZE + PIECE_SIZE + ENCODER_SLACK <= BUFFER_SIZE);

// One piece on its way from the file being added to the archive. The reading
// side fills in everything but blen; the job packs the piece.
struct AddSlot {
    uint8_t *in = nullptr;    // the piece read from the file
    uint8_t *out = nullptr;   // the record (first piece only) and the block made of the piece
    uint8_t what = 0;
    bool first = false;       // a file starts here: rec is its record
    bool last = false;        // the file's last piece
    uint16_t n = 0;           // piece length
    uint32_t blen = 0;        // block length (the job's)
    FileRecord rec = {};
};

enum : uint8_t {
    PIECE,         // a piece read in full
    OPEN_FAILED,   // the file cannot be opened or described: the run ends before its record
    READ_FAILED,   // the piece could not be read in full: the run ends, the entry is cut off
};

struct Run {
    uint16_t method = METHOD_STORED;
    pfile arc = PF_BAD;
    AddSlot *slots = nullptr;
    AddSlot one;
    uint32_t count = 0;
    Ring ring;
    // the reading side
    FindData found = {};
    bool have_found = false;  // found holds a name not yet taken
    bool ended = false;       // the search has no further name
    bool stopped = false;     // a slot that ends the run has been read
    bool in_file = false;
    pfile src = PF_BAD;
    uint32_t left = 0;        // bytes of the file still to read
    // the writing side
    FileRecord rec = {};
    int64_t entry_start = 0;
    uint32_t done = 0, written = 0;
};

void release(Run &run) {
    ring_wait(run.ring);
    give_slots(run.slots, run.count, run.one);
    run.slots = nullptr;
}

[[noreturn]] void close_and_fail(Run &run, uint16_t status) {
    release(run);
    file_close(run.arc);
    complete(status);
}

// Cuts the archive back to len bytes and ends the run with status.
[[noreturn]] void cut_and_fail(Run &run, int64_t len, uint16_t status) {
    ring_wait(run.ring);
    file_truncate(run.arc, len);
    close_and_fail(run, status);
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

enum class Open : uint8_t { create, append };

// Decides, asking where the archive exists, between creating
// and appending. Ends the run when the user declines or the archive exists
// but cannot be read.
Open probe_existing(Run &run, const char *archive) {
    uint8_t *window = run.slots[0].out;
    pfile f = file_open_read(archive);
    if (f == PF_BAD) {
        // Not readable: new, unless it can be opened for writing, which means
        // it exists and would be replaced unseen.
        pfile w = file_open_append(archive);
        if (w == PF_BAD) return Open::create;
        file_close(w);
        release(run);
        complete(ST_CREATE);
    }
    mem_fill(window, 0, SEARCH_WINDOW);
    int32_t got = file_read(f, window, SEARCH_WINDOW);
    if (got < 0) {
        file_close(f);
        release(run);
        complete(ST_CREATE);
    }
    bool is_archive = find_signature(window, uint16_t(got), SIGNATURE, SIGNATURE_LEN) != NOT_FOUND;
    if (is_archive && answer_yes_default_yes(prompt_key(append_q))) {
        file_close(f);
        return Open::append;
    }
    if (answer_yes_default_no(prompt_key(overwrite_q))) {
        file_close(f);
        return Open::create;
    }
    release(run);
    file_close(f);
    complete(ST_ABORT);
}

// A new archive with the stub (for .EXE and .COM) and the header.
void create_archive(Run &run, const char *archive) {
    run.arc = file_create(archive, ATTR_ARCHIVE);
    if (run.arc == PF_BAD) {
        release(run);
        complete(ST_CREATE);
    }
    if (is_self_extracting(archive)) {
        progress_done_pct("Compressed  ", "<ZORAX SFX>", 100);
        if (!write_all(run.arc, sfx_image, sfx_image_len)) cut_and_fail(run, 0, ST_CREATE);
    }
    uint8_t header[HEADER_SIZE];
    put_header(header);
    if (!write_all(run.arc, header, HEADER_SIZE)) cut_and_fail(run, 0, ST_CREATE);
}

// ---------------------------------------------------------------- reading

void pack_job(void *ctx, uint32_t i) {
    Run &run = *static_cast<Run *>(ctx);
    AddSlot &s = run.slots[ring_job_slot(run.ring, i)];
    if (s.what == PIECE) s.blen = pack_piece(s.in, s.n, run.method, s.out + BLOCK_AT);
}

void stop_at(Run &run, AddSlot &slot, uint8_t what) {
    slot.what = what;
    run.stopped = true;
    ring_read_done(run.ring);
}

// Reads the next piece into a free slot: the next piece of the file being
// read, or the first of the next file the search delivers (the archive
// itself passed over); or notes that the search has no further name.
void read_one(Run &run) {
    AddSlot &slot = run.slots[ring_next_free(run.ring)];
    slot.what = PIECE;
    slot.first = slot.last = false;
    if (!run.in_file) {
        for (;;) {
            if (!run.have_found && !find_next(&run.found)) {
                run.ended = true;
                return;
            }
            run.have_found = false;
            // The archive itself, under whatever name the search gives it.
            if (!file_same(run.arc, run.found.path)) break;
        }
        const FindData &found = run.found;
        slot.first = true;
        slot.rec = FileRecord{};
        str_copy(slot.rec.name, found.name, sizeof slot.rec.name);
        slot.rec.attr = found.attr;
        slot.rec.date = found.date;
        slot.rec.time = found.time;
        // A size of 4 GiB or more does not fit the record.
        if (found.big) return stop_at(run, slot, OPEN_FAILED);
        run.src = file_open_read(found.path);
        if (run.src == PF_BAD) return stop_at(run, slot, OPEN_FAILED);
        // The size is the opened file's: exactly that many bytes are read.
        int64_t length = file_length(run.src);
        if (length < 0 || length > int64_t(0xFFFFFFFFu)) {
            file_close(run.src);
            return stop_at(run, slot, OPEN_FAILED);
        }
        slot.rec.size = uint32_t(length);
        run.left = slot.rec.size;
        run.in_file = true;
    }
    // Pieces of 65400 bytes and a shorter last one, possibly empty.
    uint16_t n = uint16_t(run.left < PIECE_SIZE ? run.left : PIECE_SIZE);
    slot.n = n;
    if (n && file_read(run.src, slot.in, n) != int32_t(n)) {
        // A failed read, or a file that shrank since it was opened.
        file_close(run.src);
        run.in_file = false;
        return stop_at(run, slot, READ_FAILED);
    }
    run.left -= n;
    if (n < PIECE_SIZE) {
        slot.last = true;
        file_close(run.src);
        run.in_file = false;
    }
    ring_read_done(run.ring);
}

void top_up(Run &run) {
    while (!run.ended && !run.stopped && ring_can_read(run.ring)) read_one(run);
}

// Makes the head slot ready (see the walk of the reading commands). False
// when the search has ended and every piece has been written.
bool fill(Run &run) {
    for (;;) {
        top_up(run);
        ring_start(run.ring);
        if (run.ring.ready) return true;
        if (!run.ring.busy) return false;
        top_up(run);   // while the batch is under way
        ring_wait(run.ring);
    }
}

// ---------------------------------------------------------------- writing

// Writes one packed piece, in file order, with the lines a run without
// reading ahead shows at that point; a failure that the reading side found
// takes effect here.
void write_slot(Run &run, AddSlot &slot) {
    const uint8_t *from = slot.out + BLOCK_AT;
    uint32_t len = slot.blen;
    if (slot.first) {
        progress_line("Compressing ", slot.rec.name, 0);
        if (slot.what == OPEN_FAILED) close_and_fail(run, ST_OPEN);
        run.rec = slot.rec;
        run.entry_start = file_tell(run.arc);
        if (run.entry_start < 0) close_and_fail(run, ST_CREATE);
        put_record(slot.out, run.rec);
        run.done = run.written = 0;
        // The record goes out before the failed piece is acted on, so that a
        // full disk there is reported as such.
        if (slot.what == READ_FAILED && !write_all(run.arc, slot.out, RECORD_SIZE))
            cut_and_fail(run, run.entry_start, ST_CREATE);
        from = slot.out;
        len += RECORD_SIZE;
    }
    if (slot.what == READ_FAILED) cut_and_fail(run, run.entry_start, ST_OPEN);
    if (!write_all(run.arc, from, len)) cut_and_fail(run, run.entry_start, ST_CREATE);
    run.done += slot.n;
    run.written += slot.blen;
    progress_line("Compressing ", run.rec.name, percent(run.done, run.rec.size));
    if (slot.last) progress_done_pct("Compressed  ", run.rec.name, percent(run.written, run.rec.size));
}

} // namespace

void cmd_add(const char *archive, const Patterns &pats, uint16_t method) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nPacking ");
    write_patterns(pats);
    cprintf(" to %s\r\n\r\n", archive);

    Run run;
    run.method = method ? METHOD_LZE : METHOD_STORED;
    uint32_t batch = batch_size();
    run.slots = take_slots(batch > 1 ? 2 * batch : 1, run.one, &run.count);
    ring_init(run.ring, run.count, run.count > 1 ? run.count / 2 : 1, pack_job, &run);

    if (probe_existing(run, archive) == Open::append) {
        run.arc = file_open_append(archive);
        if (run.arc == PF_BAD) {
            release(run);
            complete(ST_CREATE);
        }
    } else {
        create_archive(run, archive);
    }

    if (!find_first(pats.items, pats.count, SEARCH_MASK, &run.found)) close_and_fail(run, ST_NOFILES);
    run.have_found = true;
    while (fill(run)) {
        write_slot(run, run.slots[run.ring.head]);
        ring_pop(run.ring);
    }
    find_close();
    file_close(run.arc);
    release(run);
}
