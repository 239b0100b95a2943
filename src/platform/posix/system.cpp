// POSIX heap, clock, system figures, command-line facts, benchmark file,
// break handling and exit.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/posix/posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace {
char os_name[sizeof(((struct utsname *)0)->sysname)];

// A second break while the first is being handled changes nothing: the
// command's clean-up must not be cut short.
void on_sigint(int) { hosted::break_note(); }
} // namespace

void *mem_alloc(uint32_t n) { return malloc(n ? n : 1); }
void mem_free(void *p) { free(p); }

// Aligned to 64 KB, so that a buffer's offsets count from its segment's
// start as on DOS (the checking access policy relies on it).
void *buf_alloc(uint32_t n) { return n > 0xFFF8 ? nullptr : aligned_alloc(0x10000, 0x10000); }
void buf_free(void *p) { free(p); }

uint32_t clock_ticks() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
    return uint32_t(ms * 18 / 1000);
}

void clock_pause(uint32_t n) {
    uint64_t ns = uint64_t(n) * 1000000000 / 18 + 1;
    struct timespec ts = {time_t(ns / 1000000000), long(ns % 1000000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

void sys_figures(SysFigures *out) {
    struct utsname u;
    out->os = "POSIX";
    out->major = out->minor = 0;
    if (uname(&u) == 0) {
        snprintf(os_name, sizeof os_name, "%s", u.sysname);
        out->os = os_name;
        unsigned maj = 0, min = 0;
        if (sscanf(u.release, "%u.%u", &maj, &min) >= 1) { out->major = maj; out->minor = min; }
    }
    out->total_k = out->free_k = 0;
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        out->total_k = uint32_t(uint64_t(si.totalram) * si.mem_unit / 1024);
        out->free_k = uint32_t(uint64_t(si.freeram) * si.mem_unit / 1024);
    }
    // Available memory (free plus reclaimable cache) is the figure a user means.
    if (FILE *f = fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long kb;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "MemAvailable: %lu kB", &kb) == 1) out->free_k = uint32_t(kb);
        fclose(f);
    }
}

bool plat_patterns_are_list() { return true; }

// --help and --version are options (see plat_takes_options); -? stands
// beside /? for the help menu.
int plat_switch(const char *arg) { return strcmp(arg, "-?") == 0 ? 1 : 0; }

// An unquoted "/*" never reaches the program: the shell expands it.
const char *plat_switch_word(int which) { return which == 1 ? "--help" : "--info"; }

bool plat_takes_options() { return true; }

bool plat_keeps_case() { return true; }

bool plat_enter_folder(const char *dir, char *path, uint32_t cap) {
    char here[4096];
    if (path[0] != '/') {
        if (!getcwd(here, sizeof here)) return false;
        size_t h = strlen(here), p = strlen(path);
        bool slash = h && here[h - 1] == '/';
        if (h + !slash + p + 1 > cap) return false;
        if (chdir(dir) != 0) return false;
        posix_folder_changed();
        memmove(path + h + !slash, path, p + 1);
        memcpy(path, here, h);
        if (!slash) path[h] = '/';
        return true;
    }
    if (chdir(dir) != 0) return false;
    posix_folder_changed();
    return true;
}

const char *plat_self_path(const char *argv0) {
    static char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    path[n] = 0;
    return path;
}

const char *plat_memory_model() { return nullptr; }

void bench_path(char, char *out) { strcpy(out, "ZORAX.$$$"); }

// Ctrl-C, the quit key (SIGQUIT), a request to end (SIGTERM) and the
// terminal going away (SIGHUP) are one kind of break: the handler runs at
// the next file or console call, so the command's clean-up happens. A file
// grown past the size limit (SIGXFSZ) and a pipe without a reader (SIGPIPE)
// do not end the process: the write fails instead (EFBIG, EPIPE), and the
// command or the console reports it, its clean-up done.
void break_install(void (*handler)(uint16_t)) {
    hosted::break_arm(handler);
    struct sigaction sa = {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    static const int breaks[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int sig : breaks) sigaction(sig, &sa, nullptr);
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

void plat_exit(uint16_t code) {
    posix_console_flush();
    posix_console_restore();
    if (code == 0 && hosted::break_status() == 3) code = 3;
    exit(code);
}
