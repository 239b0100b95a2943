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
