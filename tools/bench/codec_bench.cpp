// Codec benchmark: LZE against memcpy and other fast compressors, in one
// process, on one core, on the same blocks of the same files.
//
//   codec_bench [-r RUNS] [-c NAME,...] [PATH...]
//
// -c picks codecs by name prefix (case-insensitive, "lze,lz4"); LZ4 default
// is always measured, since every figure is also given as a ratio to it.
// Each PATH is a file or a folder (read recursively); each makes one set,
// and a set "all" sums them up. Without paths: the shared corpus and, when
// the bench build made it, the machine mix (executables, headers, compressed
// files; see make-mix). Files are cut into 65400-byte blocks, as the add
// command cuts them. A block that a codec does not make smaller is kept as
// it is (counted at its own size, restored by a copy), as an archive would
// store it. Speeds are megabytes (10^6 bytes) of original data per second,
// the best of RUNS passes (default 5) over all blocks of a set; ratio is the
// output's size as a percentage of the input's.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <lz4.h>
#include <lzo/lzo1x.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include "lze/lze.h"

namespace fs = std::filesystem;

namespace {

const size_t BLOCK = 65400;
const size_t OUT_CAP = 2 * BLOCK + 1024;   // room for every codec's worst case

struct Block {
    const uint8_t *data;
    size_t n;
};

struct Set {
    std::string name;
    std::vector<std::vector<uint8_t>> files;
    std::vector<Block> blocks;
    size_t bytes = 0;
};

// A codec: compress returns the output length (>= n means no gain);
// decompress returns the bytes restored.
struct Codec {
    const char *name;
    std::function<size_t(const uint8_t *, size_t, uint8_t *)> compress;
    std::function<size_t(const uint8_t *, size_t, uint8_t *, size_t)> decompress;
};

struct Result {
    double comp_mbs, decomp_mbs, ratio;
};

std::vector<uint8_t> lzo_work(LZO1X_1_MEM_COMPRESS);
ZSTD_CCtx *zstd_c;
ZSTD_DCtx *zstd_d;
z_stream zc, zd;

std::vector<Codec> codecs() {
    std::vector<Codec> c;
    c.push_back({"LZE",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     return lze_compress(s, d, uint16_t(n));
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t) -> size_t {
                     return lze_decompress(s, d, uint16_t(n), LZE_BUF_SIZE);
                 }});
    c.push_back({"memcpy",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     memcpy(d, s, n);
                     return n;
                 },
                 nullptr});
    c.push_back({"LZ4 default",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     return size_t(LZ4_compress_default((const char *)s, (char *)d, int(n), int(OUT_CAP)));
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t cap) -> size_t {
                     return size_t(LZ4_decompress_safe((const char *)s, (char *)d, int(n), int(cap)));
                 }});
    c.push_back({"LZ4 fast 8",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     return size_t(LZ4_compress_fast((const char *)s, (char *)d, int(n), int(OUT_CAP), 8));
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t cap) -> size_t {
                     return size_t(LZ4_decompress_safe((const char *)s, (char *)d, int(n), int(cap)));
                 }});
    c.push_back({"LZO1X-1",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     lzo_uint out = OUT_CAP;
                     lzo1x_1_compress(s, n, d, &out, lzo_work.data());
                     return out;
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t cap) -> size_t {
                     lzo_uint out = cap;
                     lzo1x_decompress_safe(s, n, d, &out, nullptr);
                     return out;
                 }});
    c.push_back({"snappy",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     size_t out = OUT_CAP;
                     snappy_compress((const char *)s, n, (char *)d, &out);
                     return out;
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t cap) -> size_t {
                     size_t out = cap;
                     snappy_uncompress((const char *)s, n, (char *)d, &out);
                     return out;
                 }});
    c.push_back({"zstd -1",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     return ZSTD_compressCCtx(zstd_c, d, OUT_CAP, s, n, 1);
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t cap) -> size_t {
                     return ZSTD_decompressDCtx(zstd_d, d, cap, s, n);
                 }});
    c.push_back({"zlib -1",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     deflateReset(&zc);
                     zc.next_in = const_cast<uint8_t *>(s);
                     zc.avail_in = uInt(n);
                     zc.next_out = d;
                     zc.avail_out = uInt(OUT_CAP);
                     deflate(&zc, Z_FINISH);
                     return OUT_CAP - zc.avail_out;
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t cap) -> size_t {
                     inflateReset(&zd);
                     zd.next_in = const_cast<uint8_t *>(s);
                     zd.avail_in = uInt(n);
                     zd.next_out = d;
                     zd.avail_out = uInt(cap);
                     inflate(&zd, Z_FINISH);
                     return cap - zd.avail_out;
                 }});
    return c;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Result run(const Codec &c, const Set &set, int runs) {
    std::vector<std::vector<uint8_t>> out(set.blocks.size(), std::vector<uint8_t>(OUT_CAP));
    std::vector<size_t> len(set.blocks.size());
    std::vector<uint8_t> back(OUT_CAP);
    double best_c = 1e30, best_d = 1e30;
    size_t total = 0;
    for (int r = 0; r < runs; ++r) {
        double t0 = now();
        for (size_t i = 0; i < set.blocks.size(); ++i)
            len[i] = c.compress(set.blocks[i].data, set.blocks[i].n, out[i].data());
        best_c = std::min(best_c, now() - t0);
    }
    auto restore = [&](size_t i) -> size_t {
        const Block &b = set.blocks[i];
        if (!c.decompress || len[i] >= b.n) {   // kept as it is
            memcpy(back.data(), c.decompress ? b.data : out[i].data(), b.n);
            return b.n;
        }
        return c.decompress(out[i].data(), len[i], back.data(), OUT_CAP);
    };
    for (size_t i = 0; i < set.blocks.size(); ++i) {
        const Block &b = set.blocks[i];
        total += std::min(len[i], b.n);
        if (restore(i) != b.n || memcmp(back.data(), b.data, b.n) != 0) {
            fprintf(stderr, "%s: block %zu of %s does not decode to itself\n", c.name, i, set.name.c_str());
            exit(1);
        }
    }
    size_t sink = 0;
    for (int r = 0; r < runs; ++r) {
        double t0 = now();
        for (size_t i = 0; i < set.blocks.size(); ++i) sink += restore(i);
        best_d = std::min(best_d, now() - t0);
    }
    if (sink != set.bytes * size_t(runs)) exit(1);
    return {set.bytes / best_c / 1e6, set.bytes / best_d / 1e6,
            set.bytes ? 100.0 * double(total) / double(set.bytes) : 100.0};
}

bool read_whole(const fs::path &p, std::vector<uint8_t> &out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

void add_path(Set &set, const fs::path &p) {
    std::vector<fs::path> files;
    if (fs::is_directory(p)) {
        for (const auto &e : fs::recursive_directory_iterator(p))
            if (e.is_regular_file()) {
                std::string name = e.path().filename().string();
                // The corpus's own notes are not part of it.
                if (name.rfind("SHA1SUM", 0) == 0 || name == "README.md") continue;
                files.push_back(e.path());
            }
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(p);
    }
    for (const fs::path &f : files) {
        std::vector<uint8_t> data;
        if (!read_whole(f, data)) {
            fprintf(stderr, "cannot read %s\n", f.c_str());
            exit(2);
        }
        set.files.push_back(std::move(data));
    }
}

void cut(Set &set) {
    for (const auto &f : set.files)
        for (size_t at = 0; at < f.size(); at += BLOCK) {
            size_t n = std::min(BLOCK, f.size() - at);
            set.blocks.push_back({f.data() + at, n});
            set.bytes += n;
        }
}

void print(const Set &set, const std::vector<Codec> &cs, int runs) {
    printf("\n%s: %zu bytes in %zu blocks of up to %zu, best of %d runs\n", set.name.c_str(), set.bytes,
           set.blocks.size(), BLOCK, runs);
    printf("%-12s %10s %10s %8s   %8s %8s %8s\n", "codec", "comp MB/s", "dec MB/s", "ratio %", "comp/LZ4",
           "dec/LZ4", "size/LZ4");
    std::vector<Result> res;
    size_t lz4_at = 0;
    for (const Codec &c : cs) {
        if (!strcmp(c.name, "LZ4 default")) lz4_at = res.size();
        res.push_back(run(c, set, runs));
    }
    const Result &lz4 = res[lz4_at];
    for (size_t i = 0; i < cs.size(); ++i)
        printf("%-12s %10.0f %10.0f %8.2f   %8.2f %8.2f %8.2f\n", cs[i].name, res[i].comp_mbs, res[i].decomp_mbs,
               res[i].ratio, res[i].comp_mbs / lz4.comp_mbs, res[i].decomp_mbs / lz4.decomp_mbs,
               res[i].ratio / lz4.ratio);
    fflush(stdout);
}

}  // namespace

// The heap the codec takes its position table from.
void *mem_alloc(uint32_t n) { return malloc(n ? n : 1); }
void mem_free(void *p) { free(p); }

int main(int argc, char **argv) {
    int runs = 5;
    std::vector<std::string> paths;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-r") && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "-c") && i + 1 < argc) only = argv[++i];
        else if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            printf("usage: codec_bench [-r RUNS] [-c NAME,...] [FILE-OR-FOLDER...]\n");
            return 0;
        } else paths.push_back(argv[i]);
    }
    if (paths.empty()) {
        paths.push_back(ZORAX_CORPUS_DIR);
        if (fs::is_directory(ZORAX_MIX_DIR)) paths.push_back(ZORAX_MIX_DIR);
    }

    // One core: stay on the one the process starts on.
    cpu_set_t one;
    CPU_ZERO(&one);
    int cpu = sched_getcpu();
    CPU_SET(cpu < 0 ? 0 : cpu, &one);
    sched_setaffinity(0, sizeof one, &one);

    if (lzo_init() != LZO_E_OK) return 2;
    zstd_c = ZSTD_createCCtx();
    zstd_d = ZSTD_createDCtx();
    deflateInit(&zc, 1);
    inflateInit(&zd);

    std::vector<Set> sets;
    for (const std::string &p : paths) {
        if (!fs::exists(p)) {
            fprintf(stderr, "no such file or folder: %s\n", p.c_str());
            return 2;
        }
        Set s;
        s.name = fs::weakly_canonical(p).string();
        add_path(s, p);
        cut(s);
        sets.push_back(std::move(s));
    }
    std::vector<Codec> cs;
    for (const Codec &c : codecs()) {
        bool keep = only.empty() || !strcmp(c.name, "LZ4 default");
        for (size_t at = 0; !keep && at < only.size();) {
            size_t end = only.find(',', at);
            if (end == std::string::npos) end = only.size();
            std::string want = only.substr(at, end - at);
            keep = !want.empty() && !strncasecmp(c.name, want.c_str(), want.size());
            at = end + 1;
        }
        if (keep) cs.push_back(c);
    }
    printf("zorax codec benchmark: LZE against memcpy and other compressors, one core (cpu %d)\n", cpu);
    Set all;
    all.name = "all";
    for (Set &s : sets) {
        print(s, cs, runs);
        for (const Block &b : s.blocks) {
            all.blocks.push_back(b);
            all.bytes += b.n;
        }
    }
    if (sets.size() > 1) print(all, cs, runs);
    return 0;
}
