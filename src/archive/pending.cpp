// Placeholders until the commands land.
#include "archive/commands.h"
#include "platform/platform.h"
void write_patterns(const Patterns &p) {
    for (uint16_t i = 0; i < p.count; ++i) {
        // The blank goes before each item but the first, so two items print as "a b" and an empty
        // list prints nothing.
        if (i) con_putc(' ');
        con_write(p.items[i]);
    }
}
void cmd_add(const char *, const Patterns &, uint16_t) {}
void cmd_extract(const char *, const Patterns &) {}
void cmd_test(const char *, const Patterns &) {}
void cmd_view(const char *, const Patterns &) {}
