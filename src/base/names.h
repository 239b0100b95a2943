// Which names a record may hold: the one rule by which the add command decides
// to store a name as it is or under an alias, and by which every extractor
// refuses a hostile one.
#pragma once
#include <stdint.h>

// True when the name would reach a device rather than a file on DOS or
// Windows: CON, NUL, PRN, AUX, CLOCK$, CONIN$, CONOUT$, COM1-COM9 or LPT1-LPT9
// (and COM or LPT with a superscript one, two or three, U+00B9, U+00B2 or
// U+00B3 in UTF-8, which Windows takes for digits there),
// letters in any case, alone or followed by an extension, with or without
// blanks and points after the device word ("NUL", "nul.txt", "COM1 .c",
// "PRN.").
bool name_is_device(const char *name);

// True for the characters DOS takes in a name: ASCII letters (either case),
// digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~. No blank, no point, nothing
// beyond ASCII, so that a name means the same bytes to every build and code
// page.
inline bool name_char_dos(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    for (const char *m = "!#$%&'()-@^_`{}~"; *m; ++m)
        if (c == *m) return true;
    return false;
}

// True when a record can hold the name as it is and every build, DOS and the
// self-extractor included, creates a file of that name: 1 to 8 characters of
// name_char_dos, optionally a point and 1 to 3 more, and not a device name.
// Letters keep their case (DOS upper-cases them when it creates the file).
bool name_storable(const char *name);
