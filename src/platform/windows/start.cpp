// Windows start-up: gives the process standard handles where it has none,
// then hands the argument vector to the core with wildcards left as typed
// (the front end and the directory search deal with them) and with argv[0]
// replaced by the running module's full path, which the banner and the
// information screen name the program by.
#include "contract/platform.h"
#include "platform/windows/win.h"

#include <windows.h>

// The CRT expands wildcards in the command line when this is non-zero (the
// headers also spell it _CRT_glob).
extern "C" {
int _dowildcard = 0;
}

int main(int argc, char **argv) {
    // A missing standard handle reads as the end of input and swallows
    // output, so neither keys nor screen text ever meet a data file.
    static const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD w : which) {
        HANDLE h = GetStdHandle(w);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
        HANDLE nul = CreateFileA("NUL", w == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (nul != INVALID_HANDLE_VALUE) SetStdHandle(w, nul);
    }
    win_note_version(GetVersion());
    static char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (argc > 0 && n > 0 && n < sizeof self) argv[0] = self;
    zorax_main(argc, argv);
}
