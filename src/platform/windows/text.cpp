// UTF-8 text on the Windows console, for now as the console shows any other
// bytes (code page 437, a column each), with '?' for a control byte so that
// none is acted on.
#include "contract/platform.h"

void con_write_text(const char *s, uint32_t n) {
    char part[128];
    while (n) {
        uint32_t k = n < sizeof part ? n : uint32_t(sizeof part);
        for (uint32_t i = 0; i < k; ++i) {
            uint8_t b = uint8_t(s[i]);
            part[i] = b < 32 || b == 127 ? '?' : char(b);
        }
        con_write_n(part, k);
        s += k;
        n -= k;
    }
}

uint32_t con_text_columns(const char *, uint32_t n) { return n; }
