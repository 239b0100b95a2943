// Internal links between the Windows platform files.
#pragma once
#include <stdint.h>

// Paints what is still pending and places the console's cursor where the
// layer has it, so that the screen is up to date (before a key wait, at exit).
void win_console_flush();
// Gives the console back its code page and cursor as the program found them.
void win_console_restore();
// The version word that GetVersion returned at start-up.
void win_note_version(uint32_t v);
