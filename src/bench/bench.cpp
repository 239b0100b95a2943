// The hidden B command: LZE speeds and ratio on a 64000-byte sample, then the
// read and write speeds of a 64000-byte file.
#include "bench/bench.h"
#include "base/blocks.h"
#include "base/console.h"
#include "base/text.h"
#include "lze/lze.h"
#include "contract/platform.h"

namespace {

static_assert(BENCH_SAMPLE + LZE_DST_SLACK <= BENCH_BUFFER, "the encoder's destination");

// One measurement lasts this many ticks (3 seconds).
const uint32_t MEASURE_TICKS = 54;

// Runs op from the start of a fresh tick until at least MEASURE_TICKS have
// passed, and returns the rate. The loop holds the operation, one clock read
// and the counter, nothing else. Tick differences are taken modulo 2^32, so a
// clock that wraps still measures correctly.
template <class Op>
uint32_t measure(Op op) {
    uint32_t t = clock_ticks();
    while (clock_ticks() == t) {
    }
    uint32_t start = clock_ticks();
    uint32_t runs = 0, elapsed;
    do {
        op();
        elapsed = clock_ticks() - start;
        ++runs;
    } while (elapsed < MEASURE_TICKS);
    return bench_rate(runs, elapsed);
}

void label(const char *text) {
    con_set_attr(ATTR_GREY);
    con_write("\xFE ");
    con_write(text);
}

void rate_line(uint32_t rate) { cprintf_attr(ATTR_GREEN, "%ld Kb/Sec\r\n", long(rate)); }

} // namespace

uint32_t bench_rate(uint32_t runs, uint32_t ticks) {
    // runs * 1152 / ticks in two parts, so that no product leaves 32 bits:
    // the remainder is below ticks, and ticks * 1152 stays far below 2^32 for
    // any measurement shorter than 40 days.
    const uint32_t per_run = 64 * 18;
    uint32_t q = runs / ticks, r = runs % ticks;
    return q * per_run + r * per_run / ticks;
}

uint32_t bench_ratio_text(char *out, uint32_t cap, uint16_t payload_len) {
    return fmt_format(out, cap, "%u / %u = %u %%\r\n", unsigned(BENCH_SAMPLE),
                      unsigned(payload_len), unsigned(payload_len / 640u));
}

uint16_t bench_literal_payload(const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap,
                               uint32_t *covered) {
    uint32_t groups = n / 16;
    if (groups > cap / 18) groups = cap / 18;
    if (groups > 0xFFFFu / 18) groups = 0xFFFFu / 18;
    const uint8_t flags[2] = {0, 0};
    for (uint32_t g = 0; g < groups; ++g) {
        block_put(dst + g * 18, flags, 2);
        block_copy(dst + g * 18 + 2, src + g * 16, 16);
    }
    *covered = groups * 16;
    return uint16_t(groups * 18);
}

void cmd_bench(char drive) {
    con_write("\r\n");
    uint8_t *sample = static_cast<uint8_t *>(buf_alloc(BENCH_BUFFER));
    if (!sample) return;
    uint8_t *payload = static_cast<uint8_t *>(buf_alloc(BENCH_BUFFER));
    LzeTable *table = static_cast<LzeTable *>(buf_alloc(sizeof(LzeTable)));
    // The buffers are given back on every way out, so that nothing is left
    // for a leak checker to report when the run ends.
    if (!payload || !table) {
        if (table) buf_free(table);
        if (payload) buf_free(payload);
        buf_free(sample);
        return;
    }
    bench_sample(sample, BENCH_SAMPLE);

    cprintf_attr(ATTR_WHITE, "Benchmarking LZE compression implementation\r\n");
    uint16_t plen = 0;
    label("Compression speed:      ");
    rate_line(measure([&] { plen = lze_compress(sample, payload, uint16_t(BENCH_SAMPLE), table); }));

    // A sample that does not compress leaves no payload; the decoder then
    // times a payload of literals made from the sample, which decodes back
    // to the sample's own bytes.
    uint16_t dlen = plen;
    if (plen >= BENCH_SAMPLE) {
        uint32_t covered;
        dlen = bench_literal_payload(sample, BENCH_SAMPLE, payload, BENCH_BUFFER, &covered);
    }
    label("Decompression speed:    ");
    rate_line(measure([&] { (void)lze_decompress(payload, sample, dlen, BENCH_BUFFER); }));

    label("Compression ratio:      ");
    plen = lze_compress(sample, payload, uint16_t(BENCH_SAMPLE), table);
    char line[48];
    bench_ratio_text(line, sizeof line, plen);
    con_set_attr(ATTR_GREEN);
    con_write(line);

    char path[64];
    mem_fill(path, 0, sizeof path);
    bench_path(drive, path);
    str_upper(path);
    cprintf_attr(ATTR_WHITE, "Benchmarking Disk I/O implementation (%s)\r\n", path);

    bool ok = false;
    pfile f = file_create(path, 0);
    if (f != PF_BAD) {
        file_write(f, sample, BENCH_SAMPLE);
        file_close(f);

        label("Reading speed:          ");
        f = file_open_read(path);
        if (f != PF_BAD) {
            uint32_t rate = measure([&] {
                file_read(f, sample, BENCH_SAMPLE);
                file_seek(f, 0, SEEK_FROM_START);
            });
            file_close(f);
            rate_line(rate);

            label("Writting speed:         ");
            f = file_create(path, 0);
            if (f != PF_BAD) {
                rate = measure([&] {
                    file_write(f, sample, BENCH_SAMPLE);
                    file_seek(f, 0, SEEK_FROM_START);
                });
                file_close(f);
                rate_line(rate);
                ok = true;
            }
        }
    }
    // A failed open or second create leaves the file written in the first
    // step on the drive, as the user can see from the last label printed.
    if (ok) file_delete(path);
    buf_free(table);
    buf_free(payload);
    buf_free(sample);
}
