/*
 * Turns the outcome of a directory search into a status, printing a line for each name that
 * selected nothing.
 */
#include "archive/search_status.h"

#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"
#include "contract/platform.h"

namespace arc {

uint16_t search_status(bool found_any) {
    switch (find_failure()) {
    // Only a finished search reports missing names; a failed one returns at once.
    case SEARCH_DONE: break;
    case SEARCH_UNREADABLE: return ST_OPEN;
    case SEARCH_NO_MEMORY: return ST_MEMORY;
    }
    bool missing = false;
    for (uint32_t i = 0; const char *name = find_missing(i); ++i) {
        if (find_missing_folder(i)) folder_line(name);
        else not_found_line(name);
        missing = true;
    }
    return missing || !found_any ? ST_NOFILES : ST_OK;
}

} // namespace arc
