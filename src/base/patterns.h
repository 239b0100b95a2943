// The list of patterns a command selects names by.
#pragma once
#include <stdint.h>

// One pattern on targets whose start-up code keeps wildcards, every argument
// after the archive name where the shell has already expanded them. A name is
// selected when any pattern matches it.
struct Patterns {
    const char *const *items;
    uint32_t count;
};

// Writes the patterns as given, separated by blanks (the heading lines).
void write_patterns(const Patterns &p);
