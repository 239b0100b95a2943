// What the core knows of the DOS target when it is compiled.
#pragma once

// No names table: the image has no room for its code, and DOS extracts the
// records flat under their names. The readers still know a table when they
// meet one and pass over it.
constexpr bool PLAT_NAMES_TABLE = false;
