#include "archive/search_status.h"

#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"
#include "platform/platform.h"

namespace arc {

uint16_t search_status(bool found_any) {
    switch (find_failure()) {
    case SEARCH_DONE: break;
    case SEARCH_UNREADABLE: return ST_OPEN;
    case SEARCH_NO_MEMORY: return ST_MEMORY;
    }
    bool missing = false;
    for (uint32_t i = 0; const char *name = find_missing(i); ++i) {
        // A file's closing line, with "(none)" where its figure would stand.
        con_set_attr(ATTR_GREY);
        con_write("Not found   ");
        con_write(name);
        for (uint32_t n = str_len(name); n < 12; ++n) con_putc(' ');
        con_putc(' ');
        cprintf_attr(ATTR_LRED, "(none)\r\n");
        missing = true;
    }
    return missing || !found_any ? ST_NOFILES : ST_OK;
}

} // namespace arc
