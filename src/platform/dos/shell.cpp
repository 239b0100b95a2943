// The shell conventions of the hosted builds, which DOS does not have: no
// options, arguments in capitals, the screen always painted in place.
#include "platform/platform.h"

bool plat_takes_options() { return false; }
bool plat_keeps_case() { return false; }
bool plat_enter_folder(const char *, char *, uint32_t) { return false; }
void plat_name_in_use(char *, uint32_t) {}
void con_quiet(bool) {}
void con_colour(uint8_t) {}
void con_closing(uint16_t) {}
bool con_is_stream() { return false; }
