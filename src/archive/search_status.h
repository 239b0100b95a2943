// How the add command's directory search ended, beyond the files it
// delivered.
#pragma once
#include <stdint.h>

namespace arc {

// How the search of the add command ended, once every file it delivered is
// complete in the archive: 0 when all went well; the failure's status when
// the search could not be made (2 for a folder that cannot be read, 4 for
// want of memory); else, with each name given
// without wildcards that selected no file reported on a line of its own
// ("Not found   <name>"), status 6; status 6 also when nothing was found.
uint16_t search_status(bool found_any);

} // namespace arc
