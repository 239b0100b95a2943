// The extract command: recreates the selected files of an archive in the
// current directory, under their stored names with their stored attributes.
// A stored name that would reach outside the current directory, or that names
// the archive itself, is refused.
#include "archive/buffers.h"
#include "archive/commands.h"
#include "archive/match.h"
#include "archive/reader.h"
#include "cli/console.h"
#include "cli/text.h"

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

[[noreturn]] void fail(Reader &r, Buffers &b, uint16_t status) {
    close_archive(r);
    give_back(b);
    complete(status);
}

void extract_file(Reader &r, Buffers &b, const FileRecord &rec) {
    progress_line("Decompressing ", rec.name, 0);
    if (!name_is_local(rec.name)) fail(r, b, ST_FORMAT);
    // An entry named like the archive itself would cut the archive short
    // while it is being read.
    if (file_same(r.f, rec.name)) fail(r, b, ST_CREATE);
    pfile out = file_create(rec.name, rec.attr);
    if (out == PF_BAD) fail(r, b, ST_CREATE);
    Chain c;
    chain_begin(c, rec.size);
    while (chain_more(c)) {
        const uint8_t *data;
        uint32_t n;
        Step s = chain_next(r, c, b.in, b.out, &data, &n);
        if (s != Step::ok) {
            file_close(out);
            fail(r, b, step_status(s));
        }
        if (file_write(out, data, n) != int32_t(n)) {
            file_close(out);
            fail(r, b, ST_CREATE);
        }
        progress_line("Decompressing ", rec.name, percent(c.total, rec.size));
    }
    file_set_time(out, rec.date, rec.time);
    file_close(out);
    progress_done_pct("Decompressed  ", rec.name, percent(c.packed, rec.size));
}

} // namespace

void cmd_extract(const char *archive, const Patterns &pats) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nUnpacking ");
    write_patterns(pats);
    cprintf(" from %s\r\n\r\n", archive);

    Buffers b = take_buffers(2);
    Reader r;
    Step s = open_archive(r, archive, b.in);
    if (s != Step::ok) {
        give_back(b);
        complete(step_status(s));
    }
    s = read_header(r);
    if (s != Step::ok) fail(r, b, step_status(s));

    uint32_t matched = 0;
    FileRecord rec;
    while ((s = next_record(r, rec)) == Step::ok) {
        if (any_matches(pats, rec.name)) {
            ++matched;
            extract_file(r, b, rec);
        } else {
            uint32_t packed = 0;
            s = skip_chain(r, &packed);
            if (s != Step::ok) break;
        }
    }
    if (s != Step::end) fail(r, b, step_status(s));
    close_archive(r);
    give_back(b);
    if (matched == 0) complete(ST_NOFILES);
}
