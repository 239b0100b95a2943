// The shell conventions of the hosted builds, which DOS does not have: no
// options, arguments in capitals, the screen always painted in place.
#include "contract/platform.h"

bool plat_takes_options() { return false; }
int plat_options(int, char **, ShellOptions *) { return 1; }
const char *plat_options_help() { return ""; }
// The list command is the shell's builds' alone.
bool out_write(const char *, uint32_t) { return false; }
// The numbered message stands alone on DOS, as DOS's error codes have no
// texts of the system's.
void plat_note_failure(const char *, int32_t, const char *) {}
const char *plat_failure_line() { return nullptr; }
bool plat_keeps_case() { return false; }
bool plat_enter_folder(const char *, char *, uint32_t) { return false; }
void plat_name_in_use(char *, uint32_t) {}
void con_quiet(bool) {}
void con_colour(uint8_t) {}
void con_closing(uint16_t) {}
bool con_is_stream() { return false; }
