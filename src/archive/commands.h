// The four archive commands and the pattern list they select by.
#pragma once
#include <stdint.h>

// The patterns a command selects names by: one on targets whose start-up code
// keeps wildcards, every argument after the archive name where the shell has
// already expanded them. A name is selected when any pattern matches it.
struct Patterns {
    const char *const *items;
    uint16_t count;
};

// Writes the patterns as given, separated by blanks (the heading lines).
void write_patterns(const Patterns &p);

// Each command takes the front end's archive name buffer (upper-cased, default
// extension added) and the patterns. It returns on success, or ends the run
// through the completion routine with an error status.
void cmd_add(const char *archive, const Patterns &pats, uint16_t method);
void cmd_extract(const char *archive, const Patterns &pats);
void cmd_test(const char *archive, const Patterns &pats);
void cmd_view(const char *archive, const Patterns &pats);
