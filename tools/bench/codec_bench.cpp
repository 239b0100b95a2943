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
// output's size as a percentage of the input's. The codecs take turns
// within each pass, so that a busy spell of the machine hits them alike.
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

// Best times of one codec on one set, and its output size.
struct Result {
    double comp_s = 1e30, decomp_s = 1e30;
    size_t bytes = 0, packed = 0;
};

std::vector<uint8_t> lzo_work(LZO1X_1_MEM_COMPRESS);
LzeTable lze_table;
ZSTD_CCtx *zstd_c;
ZSTD_DCtx *zstd_d;
z_stream zc, zd;

std::vector<Codec> codecs() {
    std::vector<Codec> c;
    c.push_back({"LZE",
                 [](const uint8_t *s, size_t n, uint8_t *d) -> size_t {
                     return lze_compress(s, d, uint16_t(n), &lze_table);
                 },
                 [](const uint8_t *s, size_t n, uint8_t *d, size_t cap) -> size_t {
                     return lze_decompress(s, d, uint16_t(n), uint32_t(cap));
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

// One codec's state on one set: its outputs, kept between rounds.
struct Trial {
    const Codec *c;
    std::vector<std::vector<uint8_t>> out;
    std::vector<size_t> len;
    Result res;
};

// Restores block i of the set into back; returns the bytes restored.
size_t restore(const Trial &t, const Set &set, size_t i, std::vector<uint8_t> &back) {
    const Block &b = set.blocks[i];
    if (!t.c->decompress || t.len[i] >= b.n) {   // kept as it is
        memcpy(back.data(), t.c->decompress ? b.data : t.out[i].data(), b.n);
        return b.n;
    }
    return t.c->decompress(t.out[i].data(), t.len[i], back.data(), OUT_CAP);
}

// Every codec on the set, round after round, each round timing every codec
// once, so that a slow spell of the machine hits them all alike.
std::vector<Result> measure(const std::vector<Codec> &cs, const Set &set, int runs) {
    std::vector<Trial> trials;
    std::vector<uint8_t> back(OUT_CAP);
    for (const Codec &c : cs) {
        Trial t{&c, std::vector<std::vector<uint8_t>>(set.blocks.size(), std::vector<uint8_t>(OUT_CAP)),
                std::vector<size_t>(set.blocks.size()), {}};
        for (size_t i = 0; i < set.blocks.size(); ++i) {
            const Block &b = set.blocks[i];
            t.len[i] = c.compress(b.data, b.n, t.out[i].data());
            t.res.packed += std::min(t.len[i], b.n);
            if (restore(t, set, i, back) != b.n || memcmp(back.data(), b.data, b.n) != 0) {
                fprintf(stderr, "%s: block %zu of %s does not decode to itself\n", c.name, i, set.name.c_str());
                exit(1);
            }
        }
        t.res.bytes = set.bytes;
        trials.push_back(std::move(t));
    }
    size_t sink = 0;
    for (int r = 0; r < runs; ++r) {
        for (Trial &t : trials) {
            double t0 = now();
            for (size_t i = 0; i < set.blocks.size(); ++i)
                t.len[i] = t.c->compress(set.blocks[i].data, set.blocks[i].n, t.out[i].data());
            double t1 = now();
            for (size_t i = 0; i < set.blocks.size(); ++i) sink += restore(t, set, i, back);
            double t2 = now();
            t.res.comp_s = std::min(t.res.comp_s, t1 - t0);
            t.res.decomp_s = std::min(t.res.decomp_s, t2 - t1);
        }
    }
    if (sink != set.bytes * size_t(runs) * trials.size()) exit(1);
    std::vector<Result> res;
    for (const Trial &t : trials) res.push_back(t.res);
    return res;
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

void print(const std::string &name, const std::vector<Codec> &cs, const std::vector<Result> &res,
           size_t blocks, int runs) {
    printf("\n%s: %zu bytes in %zu blocks of up to %zu, best of %d runs\n", name.c_str(), res[0].bytes, blocks,
           BLOCK, runs);
    printf("%-12s %10s %10s %8s   %8s %8s %8s\n", "codec", "comp MB/s", "dec MB/s", "ratio %", "comp/LZ4",
           "dec/LZ4", "size/LZ4");
    size_t lz4_at = 0;
    for (size_t i = 0; i < cs.size(); ++i)
        if (!strcmp(cs[i].name, "LZ4 default")) lz4_at = i;
    auto comp = [](const Result &r) { return r.bytes / r.comp_s / 1e6; };
    auto dec = [](const Result &r) { return r.bytes / r.decomp_s / 1e6; };
    auto ratio = [](const Result &r) { return r.bytes ? 100.0 * double(r.packed) / double(r.bytes) : 100.0; };
    const Result &lz4 = res[lz4_at];
    for (size_t i = 0; i < cs.size(); ++i)
        printf("%-12s %10.0f %10.0f %8.2f   %8.2f %8.2f %8.2f\n", cs[i].name, comp(res[i]), dec(res[i]),
               ratio(res[i]), comp(res[i]) / comp(lz4), dec(res[i]) / dec(lz4), ratio(res[i]) / ratio(lz4));
    fflush(stdout);
}

}  // namespace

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
    // The sum over the sets: their best times and sizes added up.
    std::vector<Result> all(cs.size());
    size_t all_blocks = 0;
    for (const Set &set : sets) {
        std::vector<Result> res = measure(cs, set, runs);
        print(set.name, cs, res, set.blocks.size(), runs);
        all_blocks += set.blocks.size();
        for (size_t i = 0; i < cs.size(); ++i) {
            all[i].comp_s = (all[i].comp_s == 1e30 ? 0 : all[i].comp_s) + res[i].comp_s;
            all[i].decomp_s = (all[i].decomp_s == 1e30 ? 0 : all[i].decomp_s) + res[i].decomp_s;
            all[i].bytes += res[i].bytes;
            all[i].packed += res[i].packed;
        }
    }
    if (sets.size() > 1) print("all (sum of the sets above)", cs, all, all_blocks, runs);
    return 0;
}
