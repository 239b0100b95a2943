// Placeholders until the screens land.
#include "screens/screens.h"
#include "cli/console.h"
void help_menu() { complete(ST_SCREEN); }
void info_screen(const char *) { complete(ST_SCREEN); }
