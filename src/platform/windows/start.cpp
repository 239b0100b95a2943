// Windows start-up: gives the process standard handles where it has none,
// then hands the argument vector to the core in UTF-8 (taken from the wide
// command line, so that every name typed reaches the core whole, whatever
// the code page) with wildcards left as typed (the front end and the
// directory search deal with them) and with argv[0] replaced by the running
// module's full path, which the banner and the information screen name the
// program by.
#include "contract/platform.h"
#include "platform/windows/win.h"

#include <windows.h>

#include <vector>

// The CRT expands wildcards in the command line when this is non-zero (the
// headers also spell it _CRT_glob).
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t **wargv) {
    // A missing standard handle reads as the end of input and swallows
    // output, so neither keys nor screen text ever meet a data file.
    static const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD w : which) {
        HANDLE h = GetStdHandle(w);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
        HANDLE nul = CreateFileW(L"NUL", w == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (nul != INVALID_HANDLE_VALUE) SetStdHandle(w, nul);
    }
    win_note_version(GetVersion());
    // The core upper-cases and rewrites arguments in place: each is a buffer
    // of its own that lives for the whole run.
    static std::vector<std::string> args;
    static std::vector<char *> argv;
    args.reserve(size_t(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) args.push_back(win_utf8(wargv[i]));
    if (argc > 0) {
        std::vector<wchar_t> self(32768);
        DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
        if (n > 0 && n < self.size()) args[0] = win_utf8(self.data(), n);
    }
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    zorax_main(argc, argv.data());
}
