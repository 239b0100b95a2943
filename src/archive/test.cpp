// The test command: decodes every block of the selected files without writing
// anything and checks that each file's blocks give exactly its recorded size.
#include "archive/buffers.h"
#include "archive/commands.h"
#include "archive/match.h"
#include "archive/reader.h"
#include "cli/console.h"
#include "cli/text.h"

using namespace arc;

namespace {

[[noreturn]] void fail(Reader &r, Buffers &b, uint16_t status) {
    close_archive(r);
    give_back(b);
    complete(status);
}

void test_file(Reader &r, Buffers &b, const FileRecord &rec) {
    progress_line("Checking ", rec.name, 0);
    Chain c;
    chain_begin(c, rec.size);
    while (chain_more(c)) {
        const uint8_t *data;
        uint32_t n;
        Step s = chain_next(r, c, b.in, b.out, &data, &n);
        if (s != Step::ok) fail(r, b, step_status(s));
        progress_line("Checking ", rec.name, percent(c.total, rec.size));
    }
    if (c.total != rec.size) fail(r, b, ST_FORMAT);
    progress_done_ok("Checked  ", rec.name);
}

} // namespace

void cmd_test(const char *archive, const Patterns &pats) {
    con_set_attr(ATTR_WHITE);
    con_write("\r\nTesting ");
    write_patterns(pats);
    cprintf(" in %s\r\n\r\n", archive);

    Buffers b = take_buffers(2);
    Reader r;
    Step s = open_archive(r, archive, b.in);
    if (s != Step::ok) {
        give_back(b);
        complete(step_status(s));
    }
    if (r.sig_pos >= STUB_MIN_TEST) progress_done_ok("Checked  ", "<ZORAX SFX>");
    s = read_header(r);
    if (s != Step::ok) fail(r, b, step_status(s));

    uint32_t matched = 0;
    FileRecord rec;
    while ((s = next_record(r, rec)) == Step::ok) {
        if (any_matches(pats, rec.name)) {
            ++matched;
            test_file(r, b, rec);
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
