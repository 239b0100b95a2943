// The add command: creates an archive, or after asking overwrites a foreign
// file or appends to an archive, then adds every file the directory search
// finds for the patterns, one complete entry after another.
//
// An entry that cannot be completed (the file cannot be read, it shrank, the
// disk is full) is cut off the archive again before the run ends, so the
// archive always holds complete entries only and a failed append leaves the
// old archive as it was.
#include "archive/commands.h"
#include "archive/format.h"
#include "archive/pack.h"
#include "cli/console.h"
#include "cli/text.h"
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

struct Run {
    uint16_t method;
    uint8_t *block;   // buffer A: block header and payload
    uint8_t *piece;   // buffer B: the piece read from the file being added
    pfile arc;
};

void release(Run &run) {
    if (run.block) mem_free(run.block);
    if (run.piece) mem_free(run.piece);
    run.block = run.piece = nullptr;
}

// Cuts the archive back to len bytes and ends the run with status.
[[noreturn]] void cut_and_fail(Run &run, int64_t len, uint16_t status) {
    file_truncate(run.arc, len);
    file_close(run.arc);
    release(run);
    complete(status);
}

bool write_all(pfile f, const void *p, uint32_t n) { return file_write(f, p, n) == int32_t(n); }

bool is_self_extracting(const char *name) {
    uint32_t len = str_len(name);
    return len >= 4 && (str_eq(name + len - 4, ".EXE") || str_eq(name + len - 4, ".COM"));
}

enum class Open : uint8_t { create, append };

// Decides, asking where the archive exists, between creating
// and appending. Ends the run when the user declines or the archive exists
// but cannot be read.
Open probe_existing(Run &run, const char *archive) {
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
    mem_fill(run.block, 0, SEARCH_WINDOW);
    int32_t got = file_read(f, run.block, SEARCH_WINDOW);
    if (got < 0) {
        file_close(f);
        release(run);
        complete(ST_CREATE);
    }
    bool is_archive = find_signature(run.block, uint16_t(got), SIGNATURE, SIGNATURE_LEN) != NOT_FOUND;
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

// One found file: its complete entry (record and block chain), or nothing.
void add_file(Run &run, const FindData &found) {
    progress_line("Compressing ", found.name, 0);
    // A size of 4 GiB or more does not fit the record.
    if (found.big) {
        file_close(run.arc);
        release(run);
        complete(ST_OPEN);
    }
    pfile src = file_open_read(found.path);
    if (src == PF_BAD) {
        file_close(run.arc);
        release(run);
        complete(ST_OPEN);
    }
    int64_t length = file_length(src);
    if (length < 0 || length > int64_t(0xFFFFFFFFu)) {
        file_close(src);
        file_close(run.arc);
        release(run);
        complete(ST_OPEN);
    }

    FileRecord rec = {};
    str_copy(rec.name, found.name, sizeof rec.name);
    rec.attr = found.attr;
    rec.size = uint32_t(length);
    rec.date = found.date;
    rec.time = found.time;

    int64_t entry_start = file_tell(run.arc);
    if (entry_start < 0) {
        file_close(src);
        file_close(run.arc);
        release(run);
        complete(ST_CREATE);
    }
    uint8_t raw[RECORD_SIZE];
    put_record(raw, rec);
    if (!write_all(run.arc, raw, RECORD_SIZE)) {
        file_close(src);
        cut_and_fail(run, entry_start, ST_CREATE);
    }

    // Exactly rec.size bytes, in pieces of 65400 and a shorter last one.
    uint32_t left = rec.size, done = 0, written = 0;
    uint16_t n;
    do {
        n = uint16_t(left < PIECE_SIZE ? left : PIECE_SIZE);
        if (n && file_read(src, run.piece, n) != int32_t(n)) {
            // A failed read, or a file that shrank since it was opened.
            file_close(src);
            cut_and_fail(run, entry_start, ST_OPEN);
        }
        uint32_t blen = pack_piece(run.piece, n, run.method, run.block);
        if (!write_all(run.arc, run.block, blen)) {
            file_close(src);
            cut_and_fail(run, entry_start, ST_CREATE);
        }
        left -= n;
        done += n;
        written += blen;
        progress_line("Compressing ", found.name, percent(done, rec.size));
    } while (n == PIECE_SIZE);
    file_close(src);
    progress_done_pct("Compressed  ", found.name, percent(written, rec.size));
}

} // namespace

void cmd_add(const char *archive, const Patterns &pats, uint16_t method) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nPacking ");
    write_patterns(pats);
    cprintf(" to %s\r\n\r\n", archive);

    Run run = {method ? METHOD_LZE : METHOD_STORED, nullptr, nullptr, PF_BAD};
    run.block = static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE));
    run.piece = run.block ? static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE)) : nullptr;
    if (!run.piece) {
        release(run);
        complete(ST_MEMORY);
    }

    if (probe_existing(run, archive) == Open::append) {
        run.arc = file_open_append(archive);
        if (run.arc == PF_BAD) {
            release(run);
            complete(ST_CREATE);
        }
    } else {
        create_archive(run, archive);
    }

    FindData found;
    if (!find_first(pats.items, pats.count, SEARCH_MASK, &found)) {
        file_close(run.arc);
        release(run);
        complete(ST_NOFILES);
    }
    do {
        // The archive itself, under whatever name the search gives it.
        if (file_same(run.arc, found.path)) continue;
        add_file(run, found);
    } while (find_next(&found));
    find_close();
    file_close(run.arc);
    release(run);
}
