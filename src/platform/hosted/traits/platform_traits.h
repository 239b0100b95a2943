// What the core knows of the hosted targets (POSIX, Windows) when it is compiled.
#pragma once

// The add command writes a names table after its files and the readers apply
// it (archive/names_table.h).
constexpr bool PLAT_NAMES_TABLE = true;
