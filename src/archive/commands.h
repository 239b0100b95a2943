// The four archive commands and the pattern list they select by.
#pragma once
#include <stdint.h>

#include "base/patterns.h"


// Each command takes the front end's archive name buffer (upper-cased, default
// extension added) and the patterns. It returns on success, or ends the run
// through the completion routine with an error status.
void cmd_add(const char *archive, const Patterns &pats, uint16_t method);
void cmd_extract(const char *archive, const Patterns &pats);
// From now on extraction keeps every file that exists (under the name, in
// any case): it says so on the file's line, writes nothing there, and the
// run still ends well.
void extract_keep_existing();
void cmd_test(const char *archive, const Patterns &pats);
void cmd_view(const char *archive, const Patterns &pats);
// The names of the selected entries and nothing else, on standard output as
// they are stored, each followed by a line end, or by a NUL when nul; for
// scripts, which cannot tell a name with blanks from the view table's
// columns. Damage ends the run with 5 after the names before it; no entry
// selected, with 6.
void cmd_list(const char *archive, const Patterns &pats, bool nul);
