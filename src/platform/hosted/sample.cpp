// The benchmark's sample on the hosted targets, which cannot read memory
// from address 0: the running program's own file from its start, a mix of
// code, tables and text; zeros where the file is shorter.
#include "contract/platform.h"

#include <cstring>

void bench_sample(uint8_t *dst, uint32_t n) {
    memset(dst, 0, n);
    pfile f = file_open_read(plat_self_path(""));
    if (f == PF_BAD) return;
    for (uint32_t got = 0; got < n;) {
        int32_t r = file_read(f, dst + got, n - got);
        if (r <= 0) break;
        got += uint32_t(r);
    }
    file_close(f);
}
