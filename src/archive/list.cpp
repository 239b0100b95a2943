// The list command: the names of the selected entries, for scripts.
#include "archive/buffers.h"
#include "archive/commands.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/match.h"
#include "base/text.h"

using namespace arc;

void cmd_list(const char *archive, const Patterns &pats, bool nul) {
    Buffers b = alloc_buffers(1);
    Reader r;
    Step s = open_archive(r, archive, b.in);
    if (s == Step::ok) s = read_header(r);
    if (s != Step::ok) {
        close_archive(r);
        give_back(b);
        complete(step_status(s));
    }
    PatternSet set;
    pattern_set_build(&set, pats);
    FileRecord rec;
    uint32_t listed = 0;
    bool written = true;
    while ((s = next_selected(r, set, rec)) == Step::ok) {
        // A name is listed once its entry is known to be whole up to its
        // chain's end: a torn last entry is reported, not listed.
        uint32_t packed = 0;
        s = skip_chain(r, &packed);
        if (s != Step::ok) break;
        char end = nul ? 0 : '\n';
        written = written && out_write(rec.name, str_len(rec.name)) && out_write(&end, 1);
        ++listed;
    }
    pattern_set_free(&set);
    close_archive(r);
    give_back(b);
    if (s != Step::end) complete(step_status(s));
    if (!written) complete(ST_CREATE);
    if (listed == 0) complete(ST_NOFILES);
}
