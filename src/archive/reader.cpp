#include "archive/reader.h"

#include "cli/console.h"
#include "cli/text.h"
#include "lze/lze.h"

namespace arc {

namespace {

enum : uint8_t { PHASE_DATA, PHASE_CLOSING, PHASE_DONE };

// Reads exactly n bytes at the walk's position: ok, damaged when the file
// ends first, failed when the read fails.
Step read_exact(Reader &r, void *dst, uint32_t n) {
    int32_t got = file_read(r.f, dst, n);
    if (got < 0) return Step::failed;
    r.pos += got;
    return uint32_t(got) == n ? Step::ok : Step::damaged;
}

} // namespace

uint16_t step_status(Step s) { return s == Step::failed ? ST_OPEN : ST_FORMAT; }

Step open_archive(Reader &r, const char *name, uint8_t *buf) {
    r = Reader{};
    r.f = file_open_read(name);
    if (r.f == PF_BAD) return Step::failed;
    r.length = file_length(r.f);
    mem_fill(buf, 0, SEARCH_WINDOW);
    int32_t got = r.length < 0 ? -1 : file_read(r.f, buf, SEARCH_WINDOW);
    if (got < 0) {
        close_archive(r);
        return Step::failed;
    }
    r.sig_pos = find_signature(buf, uint16_t(got), SIGNATURE, SIGNATURE_LEN);
    if (r.sig_pos == NOT_FOUND) {
        close_archive(r);
        return Step::damaged;
    }
    return Step::ok;
}

Step read_header(Reader &r) {
    if (file_seek(r.f, r.sig_pos, SEEK_FROM_START) < 0) return Step::failed;
    r.pos = r.sig_pos;
    uint8_t h[HEADER_SIZE];
    Step s = read_exact(r, h, HEADER_SIZE);
    if (s != Step::ok) return s;
    r.version = header_version(h);
    return r.version > VERSION_MAX ? Step::damaged : Step::ok;
}

Step next_record(Reader &r, FileRecord &rec) {
    if (r.pos >= r.length) return Step::end;
    uint8_t raw[RECORD_SIZE];
    Step s = read_exact(r, raw, RECORD_SIZE);
    if (s != Step::ok) return s;
    get_record(raw, rec);
    return Step::ok;
}

Step skip_chain(Reader &r, uint32_t *packed) {
    for (bool first = true;; first = false) {
        if (r.pos >= r.length) return first ? Step::damaged : Step::ok;
        uint8_t g[BLOCK_HEADER_SIZE];
        Step s = read_exact(r, g, BLOCK_HEADER_SIZE);
        if (s != Step::ok) return s;
        BlockHeader bh = get_block_header(g);
        if (bh.method > METHOD_LZE) {
            // Not a block: the next record starts here.
            r.pos -= BLOCK_HEADER_SIZE;
            return file_seek(r.f, -int64_t(BLOCK_HEADER_SIZE), SEEK_FROM_CURRENT) < 0 ? Step::failed
                                                                                      : Step::ok;
        }
        if (bh.length > r.length - r.pos) return Step::damaged;
        if (file_seek(r.f, bh.length, SEEK_FROM_CURRENT) < 0) return Step::failed;
        r.pos += bh.length;
        *packed += bh.length;
    }
}

void close_archive(Reader &r) {
    file_close(r.f);
    r.f = PF_BAD;
}

void chain_begin(Chain &c, uint32_t size) {
    c = Chain{};
    c.size = size;
    c.phase = PHASE_DATA;
}

bool chain_more(const Chain &c) { return c.phase != PHASE_DONE; }

Step chain_next(Reader &r, Chain &c, uint8_t *in, uint8_t *out, const uint8_t **data,
                uint32_t *n) {
    uint8_t g[BLOCK_HEADER_SIZE];
    Step s = read_exact(r, g, BLOCK_HEADER_SIZE);
    if (s != Step::ok) return s;
    BlockHeader bh = get_block_header(g);
    if (bh.method > METHOD_LZE || bh.length > BUFFER_SIZE) return Step::damaged;
    s = read_exact(r, in, bh.length);
    if (s != Step::ok) return s;
    uint32_t got = bh.length;
    if (bh.method == METHOD_LZE) {
        got = lze_decompress(in, out, bh.length, BUFFER_SIZE);
        *data = out;
    } else {
        *data = in;
    }
    if (got > 0xFFFFFFFFu - c.total) return Step::damaged;
    *n = got;
    c.total += got;
    c.packed += bh.length;
    if (c.phase == PHASE_CLOSING) c.phase = PHASE_DONE;
    else if (c.total >= c.size) c.phase = has_closing_block(c.size) ? PHASE_CLOSING : PHASE_DONE;
    return Step::ok;
}

} // namespace arc
