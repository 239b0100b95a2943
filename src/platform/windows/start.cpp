// Windows start-up: hands the argument vector to the core with wildcards left
// as typed (the front end and the directory search deal with them) and with
// argv[0] replaced by the running module's full path, which the banner and
// the information screen name the program by.
#include "platform/platform.h"
#include "platform/windows/win.h"

#include <windows.h>

// The CRT expands wildcards in the command line when this is non-zero (the
// headers also spell it _CRT_glob).
extern "C" {
int _dowildcard = 0;
}

int main(int argc, char **argv) {
    win_note_version(GetVersion());
    static char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (argc > 0 && n > 0 && n < sizeof self) argv[0] = self;
    zorax_main(argc, argv);
}
