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

// The heading line of a command: "\r\n<verb> <patterns> <prep> <archive>",
// then a blank line, in white. The patterns (as given, separated by blanks)
// and the archive's name are text of the system's, shown as con_write_text
// shows it.
void command_heading(const char *verb, const Patterns &p, const char *prep, const char *archive);
