// The add command's dealings with the directory search beyond the files it
// delivers: the names an archive already holds, and how a search ends.
#pragma once
#include <stdint.h>

namespace arc {

// Hands every record name of the archive to find_taken, so that no alias of
// the coming search equals one of them. buf holds at least SEARCH_WINDOW
// bytes. An archive that cannot be read, or that is damaged from some record
// on, gives the names before that point.
void note_stored_names(const char *archive, uint8_t *buf);

// How the search of the add command ended, once every file it delivered is
// complete in the archive: 0 when all went well; the failure's status when
// the search could not be made (find_failure); else, with each name given
// without wildcards that selected no file reported on a line of its own
// ("Not found   <name>"), status 6; status 6 also when nothing was found.
uint16_t search_status(bool found_any);

} // namespace arc
