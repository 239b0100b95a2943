// Which names a record may hold: the one rule by which the add command decides
// to store a name as it is or under an alias, and by which every extractor
// refuses a hostile one.
#pragma once
#include <stdint.h>

// True when the name would reach a device rather than a file on DOS or
// Windows: CON, NUL, PRN, AUX, CLOCK$, CONIN$, CONOUT$, COM1-COM9 or LPT1-LPT9,
// letters in any case, alone or followed by an extension, with or without
// blanks and points after the device word ("NUL", "nul.txt", "COM1 .c",
// "PRN.").
bool name_is_device(const char *name);

// True when a record can hold the name as it is and every build extracts it
// under that same name: 1 to 12 bytes; no control byte (0 to 31, 127), so no
// record starts with byte 0 or 1; none of / \ : * ? " < > |; not "." or
// ".."; no point or blank at its end (Windows drops them); not a device name.
bool name_storable(const char *name);
