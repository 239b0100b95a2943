// What the core knows of the in-memory platform of the fuzz targets.
#pragma once

// The table parser is fuzzed on its own; the commands run without tables.
constexpr bool PLAT_NAMES_TABLE = false;
