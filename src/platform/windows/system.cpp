// Windows heap, clock, system figures, command-line facts, benchmark file,
// break and exit.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/windows/win.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
uint32_t start_version = 0;   // GetVersion at start-up


// Runs on a thread of its own. A break is noted for the main thread, which
// runs the handler at its next file or console call (hosted::poll_break).
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT: case CTRL_CLOSE_EVENT: case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    if (hosted::break_note()) {
        // A second break while the first is still being handled: leave now.
        win_console_restore();
        ExitProcess(100);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The console is going away: the process is ended as soon as this
    // returns, so the main thread's clean-up is given the time the system
    // allows (it ends the process itself when done).
    Sleep(20000);
    return TRUE;
}
} // namespace

void win_note_version(uint32_t v) { start_version = v; }

void *mem_alloc(uint32_t n) { return HeapAlloc(GetProcessHeap(), 0, n ? n : 1); }

void mem_free(void *p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

// Whole 64 KB reservations start on the allocation granularity, 64 KB.
void *buf_alloc(uint32_t n) {
    return n > 0xFFF8 ? nullptr : VirtualAlloc(nullptr, 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void buf_free(void *p) {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

uint32_t clock_ticks() { return uint32_t(GetTickCount64() * 18 / 1000); }

void clock_pause(uint32_t n) { Sleep(DWORD(uint64_t(n) * 1000 / 18 + 1)); }

void sys_figures(SysFigures *out) {
    out->os = "Windows";
    OSVERSIONINFOA v;
    memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(&v)) {
        out->major = v.dwMajorVersion;
        out->minor = v.dwMinorVersion;
    } else {
        out->major = start_version & 0xFF;
        out->minor = (start_version >> 8) & 0xFF;
    }
#pragma GCC diagnostic pop
    MEMORYSTATUS m;
    memset(&m, 0, sizeof m);
    m.dwLength = sizeof m;
    GlobalMemoryStatus(&m);
    out->total_k = uint32_t(uint64_t(m.dwTotalPhys) >> 10);
    out->free_k = uint32_t(uint64_t(m.dwAvailPhys) >> 10);
}

// The start-up code keeps wildcards, so the command line is the DOS build's:
// one pattern, and arguments beyond it are ignored.
bool plat_patterns_are_list() { return false; }

int plat_switch(const char *) { return 0; }

const char *plat_switch_word(int which) { return which == 1 ? "/?" : "/*"; }

bool plat_takes_options() { return true; }

// Windows names are the same in any case: the arguments are upper-cased as on DOS.
bool plat_keeps_case() { return false; }

bool plat_enter_folder(const char *dir, char *path, uint32_t cap) {
    // Rooted ("\x", "/x") and drive ("C:x") paths are left as they are.
    bool relative = !(path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':'));
    std::string here;
    if (relative) {
        DWORD n = GetCurrentDirectoryW(0, nullptr);
        std::wstring w(n, L'\0');
        if (n == 0 || (n = GetCurrentDirectoryW(n, w.data())) == 0 || n >= w.size()) return false;
        here = win_utf8(w.data(), n);
        if (here.back() != '\\' && here.back() != '/') here += '\\';
    }
    size_t p = strlen(path);
    if (relative && here.size() + p + 1 > cap) return false;
    std::wstring to;
    win_path(dir, to);
    if (!SetCurrentDirectoryW(to.c_str())) return false;
    if (relative) {
        memmove(path + here.size(), path, p + 1);
        memcpy(path, here.data(), here.size());
    }
    return true;
}

// The file system finds a name in any case; the typed one serves.
void plat_name_in_use(char *, uint32_t) {}

const char *plat_self_path(const char *argv0) {
    static std::string path;
    std::wstring w(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, w.data(), DWORD(w.size()));
    if (n == 0 || n >= w.size()) return argv0;
    path = win_utf8(w.data(), n);
    return path.c_str();
}

// No memory model to name on this target.
const char *plat_memory_model() { return nullptr; }

void bench_path(char drive, char *out) { snprintf(out, 32, "%c:\\ZORAX.$$$", drive); }

// Ctrl-C, Ctrl-Break and the console's closing (or the session's end) are
// one kind of break.
void break_install(void (*handler)(uint16_t)) {
    hosted::break_arm(handler);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void plat_exit(uint16_t code) {
    win_console_flush();
    win_console_restore();
    exit(code);
}
