// Internal links between the Windows platform files.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

// Paints what is still pending and places the console's cursor where the
// layer has it, so that the screen is up to date (before a key wait, at exit).
void win_console_flush();
// Gives the console back its code page and cursor as the program found them.
void win_console_restore();
// The version word that GetVersion returned at start-up.
void win_note_version(uint32_t v);

// ---------------------------------------------------------------- names
// Every name the core hands over is UTF-8; the system's wide calls take and
// give UTF-16 (wide.cpp).
//
// n bytes of UTF-8 as UTF-16 into out. An unpaired surrogate may stand as
// its own three bytes (the form win_utf8 gives it). False, out undefined,
// for anything else that is not UTF-8: such bytes name no file here.
bool win_wide(const char *s, size_t n, std::wstring &out);
// UTF-16 as UTF-8; an unpaired surrogate becomes its own three bytes, so
// win_wide gives back exactly s.
std::string win_utf8(const wchar_t *s, size_t n);
std::string win_utf8(const wchar_t *s);
// UTF-8 as a console is to show it: each byte that starts no whole
// character (the name of a record made elsewhere, in code page 437) as its
// code page 437 glyph, an unpaired surrogate likewise byte by byte.
std::wstring win_shown(const char *s, size_t n);
// A path for the wide file calls: '/' made '\', and where the whole path
// (with the current folder's, for a relative one) may pass the plain form's
// limit, the full path in the "\\?\" form, which the system takes
// literally and which has no such limit. A path that already is in the
// "\\?\" or "\\.\" form is taken as it is. Bytes that are not UTF-8 (a
// record's name from DOS) are read as code page 437, DOS's own.
void win_path(const char *path, std::wstring &out);
