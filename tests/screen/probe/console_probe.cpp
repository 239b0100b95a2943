// A test program that drives a platform's console layer directly, so that the
// screen tests (POSIX) and the wine tests (Windows) can check its rules byte
// by byte. It links the platform library alone, no core. Each argument is one
// step:
//   hex:414243   write those bytes
//   text:C3A9    write those bytes as UTF-8 text (con_write_text)
//   columns:C3A9 write the columns that text takes, in decimal and CR LF
//   attr:N       set attribute N
//   clear        clear the screen
//   cursor:N     set the cursor shape
//   key          read one key and write its value in decimal and CR LF
//   spin         call the console for up to five seconds (a break ends it)
//   exit:N       end with status N
#include "contract/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
void on_break(uint16_t) {
    con_write("BREAK");
    plat_exit(100);
}
} // namespace

[[noreturn]] void zorax_main(int, char **) { plat_exit(0); }

int main(int argc, char **argv) {
    break_install(on_break);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *colon = strchr(a, ':');
        char bytes[512];
        uint32_t n = 0;
        for (const char *p = colon ? colon + 1 : a; p[0] && p[1] && n < sizeof bytes; p += 2) {
            char b[3] = {p[0], p[1], 0};
            bytes[n++] = char(strtoul(b, nullptr, 16));
        }
        if (!strncmp(a, "hex:", 4)) {
            con_write_n(bytes, n);
        } else if (!strncmp(a, "text:", 5)) {
            con_write_text(bytes, n);
        } else if (!strncmp(a, "columns:", 8)) {
            char out[16];
            snprintf(out, sizeof out, "%u\r\n", unsigned(con_text_columns(bytes, n)));
            con_write(out);
        } else if (!strncmp(a, "attr:", 5)) {
            con_set_attr(uint8_t(atoi(a + 5)));
        } else if (!strcmp(a, "clear")) {
            con_clear();
        } else if (!strncmp(a, "cursor:", 7)) {
            con_cursor(uint8_t(atoi(a + 7)));
        } else if (!strcmp(a, "key")) {
            char out[16];
            snprintf(out, sizeof out, "%u\r\n", con_key());
            con_write(out);
        } else if (!strcmp(a, "spin")) {
            time_t end = time(nullptr) + 5;
            while (time(nullptr) < end) con_write("");
        } else if (!strncmp(a, "exit:", 5)) {
            plat_exit(uint16_t(atoi(a + 5)));
        }
    }
    plat_exit(0);
}
