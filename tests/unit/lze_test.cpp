// The LZE codec: the worked examples of the format, the payloads the encoder
// must produce (checked against a plain step-by-step model), round trips over
// the corpus and generated data, and malformed payloads decoded between
// exactly sized buffers so that the sanitizers see any stray access.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../checked/checked_access.h"
#include "../required.h"
#include "../fuzz/lze_reference.h"
#include "lze/decoder.h"
#include "lze/encoder.h"
#include "lze/lze.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const uint32_t BLOCK = 65400;

Bytes str(const char *s) { return Bytes(s, s + strlen(s)); }

Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Rng {
    uint64_t s;
    uint8_t next() {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint8_t(z ^ (z >> 31));
    }
};

Bytes random_bytes(size_t n, uint64_t seed) {
    Rng g{seed};
    Bytes b(n);
    for (auto &x : b) x = g.next();
    return b;
}

// The codec under the checking policy: source, destination and table each
// in a 64 KB segment of its own, every one placed at the top of its segment,
// so that a read or write past the end of any of them passes the segment's
// limit and fails; the DOS build's segments give the codec no more room.
struct Segments {
    uint8_t *in = checked_block(), *out = checked_block(), *aux = checked_block();
    ~Segments() {
        free(in);
        free(out);
        free(aux);
    }
};

template <typename W>
uint16_t checked_compress(const uint8_t *src, uint8_t *dst, uint16_t n, LzeTable *table) {
    // A destination of n + 32 bytes fits one segment up to n = 65504 (the
    // archive's pieces are 65400 bytes); longer blocks go the plain way.
    if (n + LZE_DST_SLACK > 0x10000) return lze_codec::compress<PlainAccess, W>(src, dst, n, table);
    Segments seg;
    uint8_t *s = seg.in + (0x10000 - std::max<uint32_t>(n, 1));   // still in its segment when empty
    uint8_t *d = seg.out + (0x10000 - n - LZE_DST_SLACK);
    LzeTable *t = reinterpret_cast<LzeTable *>(seg.aux + (0x10000 - sizeof(LzeTable)));
    memcpy(s, src, n);
    memcpy(t, table, sizeof *t);
    uint16_t r = lze_codec::compress<CheckedAccess, W>(s, d, n, t);
    memcpy(dst, d, n + LZE_DST_SLACK);
    return r;
}

template <typename W>
uint16_t checked_decompress(const uint8_t *src, uint8_t *dst, uint16_t n, uint32_t cap) {
    Segments seg;
    uint32_t room = std::max<uint32_t>(std::min(cap, LZE_OUT_MAX), 1);
    uint8_t *s = seg.in + (0x10000 - std::max<uint32_t>(n, 1));
    uint8_t *d = seg.out + (0x10000 - room);
    memcpy(s, src, n);
    uint16_t r = lze_codec::decompress<CheckedAccess, W>(s, d, n, cap);
    memcpy(dst, d, r);
    return r;
}

// The codec as this build runs it, and the path of builds with 4-byte words
// (the DOS build's), each also under the checking policy: every test below
// runs on all four.
struct Variant {
    const char *name;
    uint16_t (*compress)(const uint8_t *, uint8_t *, uint16_t, LzeTable *);
    uint16_t (*decompress)(const uint8_t *, uint8_t *, uint16_t, uint32_t);
};
const Variant VARIANTS[] = {
    {"Native", lze_compress, lze_decompress},
    {"Words32", lze_compress_w32, lze_decompress_w32},
    {"CheckedNative", checked_compress<size_t>, checked_decompress<size_t>},
    {"CheckedWords32", checked_compress<uint32_t>, checked_decompress<uint32_t>},
};
std::string variant_name(const testing::TestParamInfo<Variant> &info) { return info.param.name; }

class LzeDecode : public testing::TestWithParam<Variant> {};
class LzeEncode : public testing::TestWithParam<Variant> {};
class LzeRoundTrip : public testing::TestWithParam<Variant> {};
INSTANTIATE_TEST_SUITE_P(, LzeDecode, testing::ValuesIn(VARIANTS), variant_name);
INSTANTIATE_TEST_SUITE_P(, LzeEncode, testing::ValuesIn(VARIANTS), variant_name);
INSTANTIATE_TEST_SUITE_P(, LzeRoundTrip, testing::ValuesIn(VARIANTS), variant_name);

// Compresses into a destination of exactly n + 32 bytes, with a table the
// previous calls left behind and then scribbled over: nothing in it may
// matter. Returns the payload, or an empty vector for "no gain" (result n).
Bytes encode(const Variant &v, const Bytes &block) {
    static LzeTable table;
    static Rng junk{99};
    for (uint32_t &p : table.pos)
        if (junk.next() < 64) p = uint32_t(junk.next()) << 24 | junk.next();
    uint16_t n = uint16_t(block.size());
    std::unique_ptr<uint8_t[]> dst(new uint8_t[n + LZE_DST_SLACK]);
    std::unique_ptr<uint8_t[]> src(new uint8_t[n ? n : 1]);
    std::copy(block.begin(), block.end(), src.get());
    uint16_t r = v.compress(src.get(), dst.get(), n, &table);
    EXPECT_LE(r, n);
    if (r == n) return {};
    return Bytes(dst.get(), dst.get() + r);
}

// Decompresses from a copy of exactly the payload's size into exactly cap
// bytes; the result's bytes are returned.
Bytes decode(const Variant &v, const Bytes &payload, uint32_t cap = LZE_OUT_MAX) {
    uint16_t n = uint16_t(payload.size());
    std::unique_ptr<uint8_t[]> src(new uint8_t[n ? n : 1]);
    std::copy(payload.begin(), payload.end(), src.get());
    std::unique_ptr<uint8_t[]> dst(new uint8_t[cap ? cap : 1]);
    uint16_t r = v.decompress(src.get(), dst.get(), n, cap);
    EXPECT_LE(r, cap);
    return Bytes(dst.get(), dst.get() + r);
}

// Every block either gives no gain or a payload that decodes to it; in both
// cases the codec agrees with the step-by-step model.
void check_block(const Variant &v, const Bytes &block, const std::string &what) {
    SCOPED_TRACE(what + ", n = " + std::to_string(block.size()));
    Bytes got = encode(v, block);
    Bytes want = lze_ref::compress(block.data(), uint32_t(block.size()));
    ASSERT_EQ(got, want) << "payload differs from the model";
    if (!got.empty()) {
        ASSERT_LT(got.size(), block.size());
        ASSERT_EQ(decode(v, got, std::max<uint32_t>(LZE_OUT_MAX, uint32_t(block.size()))), block);
    }
}

// ------------------------------------------------------------------ decoder

TEST_P(LzeDecode, Examples) {
    const Variant &v = GetParam();
    Bytes abc16 = str("abcdefghijklmnop");
    struct Case { const char *what; Bytes payload; Bytes out; };
    const Case cases[] = {
        {"empty payload", {}, {}},
        {"literal and a run of 16", {0x02, 0x00, 0x61, 0x0F, 0x01}, repeat('a', 17)},
        {"overlapping period 3", {0x08, 0x00, 0x61, 0x62, 0x63, 0x0F, 0x03},
         str("abcabcabcabcabcabca")},
        {"16 literals", concat({{0x00, 0x00}, abc16}), abc16},
        // After 16 tokens the next two bytes are a flag word, not a 17th token.
        {"new flag word after 16 tokens", concat({{0x00, 0x00}, abc16, {0x01, 0x00, 0x02, 0x10}}),
         concat({abc16, str("abc")})},
        {"high flag bits ignored", {0xFE, 0xFF, 0x61}, str("a")},
        {"high flag bits ignored after a match", {0xFA, 0xFF, 0x61, 0x00, 0x01, 0x62}, str("aab")},
        {"low nibble 0 and 1", {0x06, 0x00, 0x78, 0x00, 0x01, 0x01, 0x01}, str("xxxx")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(v, c.payload), c.out);
    }
    // Distance 266 (high nibble 1) after 17 groups of 16 literals.
    Bytes text = random_bytes(272, 5), payload;
    for (size_t i = 0; i < text.size(); i += 16) {
        payload.insert(payload.end(), {0x00, 0x00});
        payload.insert(payload.end(), text.begin() + i, text.begin() + i + 16);
    }
    payload.insert(payload.end(), {0x01, 0x00, 0x12, 0x0A});
    Bytes want = concat({text, Bytes(text.begin() + 6, text.begin() + 9)});
    EXPECT_EQ(decode(v, payload), want);
}

// A group of 16 matches of 16 bytes after one literal: 1 + 16 * count bytes.
Bytes run_payload(uint32_t matches) {
    Bytes p;
    uint32_t tokens = matches + 1;
    for (uint32_t t = 0; t < tokens; ++t) {
        if (t % 16 == 0) {
            uint32_t in_group = std::min<uint32_t>(16, tokens - t);
            uint32_t flags = (in_group == 16 ? 0xFFFF : (1u << in_group) - 1);
            if (t == 0) flags &= ~1u;
            p.push_back(uint8_t(flags));
            p.push_back(uint8_t(flags >> 8));
        }
        if (t == 0) p.push_back('z');
        else { p.push_back(0x0F); p.push_back(0x01); }
    }
    return p;
}

TEST_P(LzeDecode, MalformedStopsBeforeTheBadToken) {
    const Variant &v = GetParam();
    Bytes lit16 = repeat('q', 16);
    Bytes lit64 = concat({{0x00, 0x00}, lit16, {0x00, 0x00}, lit16, {0x00, 0x00}, lit16,
                          {0x00, 0x00}, lit16});
    struct Case { const char *what; Bytes payload; uint32_t cap; size_t written; };
    const Case cases[] = {
        {"one byte", {0x00}, LZE_OUT_MAX, 0},
        {"flag word alone", {0x00, 0x00}, LZE_OUT_MAX, 0},
        {"flag word alone after a group", concat({{0x00, 0x00}, lit16, {0x00, 0x00}}), LZE_OUT_MAX, 16},
        {"half a flag word after a group", concat({{0x00, 0x00}, lit16, {0x00}}), LZE_OUT_MAX, 16},
        {"cut inside a match", {0x02, 0x00, 0x61, 0x0F}, LZE_OUT_MAX, 1},
        {"distance 0", {0x02, 0x00, 0x61, 0x0F, 0x00, 0x61}, LZE_OUT_MAX, 1},
        {"distance before the start", {0x02, 0x00, 0x61, 0x0F, 0x02, 0x61}, LZE_OUT_MAX, 1},
        {"distance 4095 at the start", {0x01, 0x00, 0xFF, 0xFF}, LZE_OUT_MAX, 0},
        {"match past the capacity", {0x02, 0x00, 0x61, 0x0F, 0x01}, 16, 1},
        {"literal past the capacity", concat({{0x00, 0x00}, lit16}), 5, 5},
        {"capacity 0", {0x00, 0x00, 0x61}, 0, 0},
        // The same faults where the wide path decodes whole groups.
        {"long: distance before the start",
         concat({lit64, {0x01, 0x00, 0x0F, 0x41}, lit64}), LZE_OUT_MAX, 64},
        {"long: distance 0", concat({lit64, {0x02, 0x00, 0x61, 0x0F, 0x00}, lit64}), LZE_OUT_MAX, 65},
        {"long: past a small capacity", run_payload(100), 1000, 993},
        // A capacity beyond the 16-bit result is taken as 65535.
        {"output beyond 65535", run_payload(4200), 100000, 65521},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out = decode(v, c.payload, c.cap);
        EXPECT_EQ(out.size(), c.written);
        EXPECT_EQ(out, lze_ref::decompress(c.payload.data(), uint32_t(c.payload.size()), c.cap));
    }
}

// A payload of `groups` whole groups of seeded tokens: literals, and matches
// of every length 1..16 at distances that reach back into what is written,
// short ones (1..20) as often as long ones; past the first 4 KB of output a
// match of distance 0 is planted with odds 1 in `fault` (0: never).
Bytes generated_payload(uint64_t seed, uint32_t groups, uint32_t fault) {
    Rng g{seed};
    Bytes p;
    uint32_t out = 0;
    for (uint32_t i = 0; i < groups; ++i) {
        size_t flag_at = p.size();
        p.insert(p.end(), {0, 0});
        uint32_t flags = 0;
        for (uint32_t t = 0; t < 16; ++t) {
            if (out == 0 || g.next() < 120) {
                p.push_back(g.next());
                ++out;
                continue;
            }
            uint32_t len = 1 + g.next() % 16;
            uint32_t reach = std::min<uint32_t>(out, 4095);
            uint32_t dist = g.next() & 1 ? 1 + g.next() % std::min<uint32_t>(reach, 20)
                                         : 1 + (g.next() << 8 | g.next()) % reach;
            if (fault && out > 4200 && g.next() % fault == 0) dist = 0;
            p.push_back(uint8_t(((dist >> 4) & 0xF0) | (len - 1)));
            p.push_back(uint8_t(dist));
            flags |= 1u << t;
            out += len;
        }
        p[flag_at] = uint8_t(flags);
        p[flag_at + 1] = uint8_t(flags >> 8);
    }
    return p;
}

// Long payloads, where groups far into the output take the widest path:
// every distance and length, distance-0 faults, payloads cut anywhere and
// capacities that end anywhere, all as the step-by-step model decodes them.
TEST_P(LzeDecode, LongPayloadsAgreeWithTheModel) {
    const Variant &v = GetParam();
    Rng pick{77};
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        Bytes p = generated_payload(seed, seed % 3 == 0 ? 300 : 900, seed % 2 ? 0 : 40);
        uint32_t n = uint32_t(p.size()), cap = LZE_OUT_MAX;
        if (seed % 4 == 1) n = 5000 + (pick.next() << 8 | pick.next()) % (n - 5000);
        if (seed % 4 == 2) cap = 5000 + (pick.next() << 8 | pick.next()) % 20000;
        Bytes cut(p.begin(), p.begin() + n);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", n = " + std::to_string(n) + ", cap = " +
                     std::to_string(cap));
        Bytes want = lze_ref::decompress(cut.data(), n, cap);
        ASSERT_GT(want.size(), 4200u);
        ASSERT_EQ(decode(v, cut, cap), want);
    }
}

// ------------------------------------------------------------------ encoder

// The model's table index; the codec's own is seen only through its
// payloads, which every test here compares with the model's.
TEST(LzeModelHashIndex, Examples) {
    EXPECT_EQ(lze_ref::hash_index(0x61, 0x62, 0x63), 2749u);
    EXPECT_EQ(lze_ref::hash_index(0, 0, 0), 0u);
    EXPECT_EQ(lze_ref::hash_index(0xFF, 0xFF, 0xFF), 1401u);
}

TEST_P(LzeEncode, Examples) {
    const Variant &v = GetParam();
    // 'a' six times and 14 distinct bytes: the group's 16th token is followed
    // by the next flag word's reservation, which carries the output past n.
    Bytes six_a = concat({repeat('a', 6), str("bcdefghijklmno")});
    struct Case { const char *what; Bytes block; Bytes payload; };   // empty: no gain
    const Case cases[] = {
        {"n = 0", {}, {}},
        {"n = 1", {0x61}, {}},
        {"16 bytes never shrink", repeat('a', 16), {}},
        {"17 x a", repeat('a', 17), {0x02, 0x00, 0x61, 0x0F, 0x01}},
        {"18 x a", repeat('a', 18), {0x02, 0x00, 0x61, 0x0F, 0x01, 0x61}},
        {"abc x 7", str("abcabcabcabcabcabcabc"), {0x08, 0x00, 0x61, 0x62, 0x63, 0x0F, 0x03, 0x62, 0x63}},
        {"six a and 14 distinct", six_a, {}},
        {"3000 random bytes", random_bytes(3000, 1), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode(v, c.block), c.payload);
    }
    Bytes zeros(BLOCK, 0);
    Bytes z = encode(v, zeros);
    EXPECT_EQ(z.size(), 8694u);
    EXPECT_EQ(decode(v, z), zeros);
}

// Matches of a payload as (output position, distance, length).
struct Match { uint32_t at, dist, len; };
std::vector<Match> matches_of(const Bytes &p) {
    std::vector<Match> m;
    uint32_t i = 0, out = 0, bits = 0, flags = 0;
    while (i < p.size()) {
        if (!bits) { flags = p[i] | (p[i + 1] << 8); i += 2; bits = 16; }
        if (flags & 1) {
            uint32_t len = (p[i] & 15) + 1, dist = (p[i] & 0xF0) * 16 + p[i + 1];
            m.push_back({out, dist, len});
            out += len;
            i += 2;
        } else {
            ++out;
            ++i;
        }
        flags >>= 1;
        --bits;
    }
    return m;
}

// A 16-byte run, random filler whose hashes miss the run's table entries, the
// run again `gap` bytes after its first occurrence, then zeros enough for the
// block to get smaller.
Bytes recurring_run(uint32_t gap) {
    Bytes run = str("RUN-0123456789!?");
    std::vector<bool> used(LZE_TABLE_ENTRIES);
    for (int i = 0; i + 2 < 16; ++i) used[lze_ref::hash_index(run[i], run[i + 1], run[i + 2])] = true;
    Bytes b = run;
    Rng g{7};
    // Every window of three bytes that holds a filler byte must miss the
    // run's entries, also the two that end in the recurring run.
    auto fill = [&](size_t upto) {
        while (b.size() < upto) {
            uint8_t x = g.next();
            size_t k = b.size();
            if (used[lze_ref::hash_index(b[k - 2], b[k - 1], x)]) continue;
            if (k + 1 == upto && (used[lze_ref::hash_index(b[k - 1], x, run[0])] ||
                                  used[lze_ref::hash_index(x, run[0], run[1])]))
                continue;
            b.push_back(x);
        }
    };
    fill(gap);
    b.insert(b.end(), run.begin(), run.end());
    b.resize(b.size() + 2000, 0);
    return b;
}

TEST_P(LzeEncode, FarthestDistance) {
    const Variant &v = GetParam();
    for (uint32_t gap : {4095u, 4096u}) {
        SCOPED_TRACE(gap);
        Bytes block = recurring_run(gap);
        Bytes p = encode(v, block);
        ASSERT_FALSE(p.empty());
        bool found = false;
        for (const Match &m : matches_of(p))
            if (m.at == gap) found = m.dist == 4095 && m.len == 16;
        EXPECT_EQ(found, gap == 4095);
        EXPECT_EQ(p, lze_ref::compress(block.data(), uint32_t(block.size())));
        EXPECT_EQ(decode(v, p), block);
    }
}

// ------------------------------------------------------------- round trips

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    std::string root = std::string(ZORAX_SOURCE_DIR) + "/../shared/corpus";
    for (const char *sub : {"canterbury", "calgary", "large"}) {
        std::string dir = root + "/" + sub;
        DIR *d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent *e = readdir(d)) {
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back(path);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes read_file(const std::string &path) {
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + got);
    fclose(f);
    return b;
}

TEST_P(LzeRoundTrip, CorpusBlocks) {
    const Variant &v = GetParam();
    std::vector<std::string> files = corpus_files();
    if (files.empty()) ZORAX_SKIP_OR_FAIL("no corpus in ../shared/corpus next to the repository");
    for (const std::string &path : files) {
        Bytes data = read_file(path);
        for (size_t at = 0; at < data.size(); at += BLOCK) {
            size_t len = std::min<size_t>(BLOCK, data.size() - at);
            check_block(v, Bytes(data.begin() + at, data.begin() + at + len), path);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(LzeRoundTrip, GeneratedBlocks) {
    const Variant &v = GetParam();
    std::vector<std::pair<std::string, Bytes>> blocks;
    for (uint32_t period = 1; period <= 20; ++period) {
        Bytes unit = random_bytes(period, period);
        Bytes b;
        while (b.size() < 5000) b.insert(b.end(), unit.begin(), unit.end());
        blocks.push_back({"period " + std::to_string(period), b});
    }
    // Runs of every length 1..40 between random bytes.
    Bytes runs;
    Rng g{3};
    for (uint32_t len = 1; len <= 40; ++len) {
        Bytes noise = random_bytes(1 + g.next() % 24, len);
        runs.insert(runs.end(), noise.begin(), noise.end());
        runs.insert(runs.end(), len, uint8_t(g.next()));
    }
    blocks.push_back({"runs", runs});
    // A random stretch recurring 4094..4097 bytes later.
    for (uint32_t gap = 4094; gap <= 4097; ++gap) {
        Bytes b = random_bytes(gap + 600, gap);
        std::copy(b.begin(), b.begin() + 600, b.begin() + gap);
        blocks.push_back({"repeat at " + std::to_string(gap), b});
    }
    // Sizes 0..65535, mixed text-like data: every size near the step
    // boundaries of 16 and 256, and a spread over the whole range.
    Bytes text;
    {
        Rng t{11};
        const char *words[] = {"the ", "archive ", "block ", "of ", "zorax ", "\r\n", "data ", "0123 "};
        while (text.size() < 65536) {
            const char *w = words[t.next() % 8];
            text.insert(text.end(), w, w + strlen(w));
            if (t.next() % 5 == 0) text.push_back(t.next());
        }
    }
    for (uint32_t n = 0; n <= 300; ++n) blocks.push_back({"text", Bytes(text.begin(), text.begin() + n)});
    for (uint32_t n = 300; n <= 65535; n += 997) blocks.push_back({"text", Bytes(text.begin(), text.begin() + n)});
    for (uint32_t n : {65400u, 65534u, 65535u}) {
        blocks.push_back({"text", Bytes(text.begin(), text.begin() + n)});
        blocks.push_back({"zeros", Bytes(n, 0)});
        blocks.push_back({"random", random_bytes(n, n)});
    }
    // Random bytes and then 17 copies of their last 16: near R = 1880 the
    // payload lands within two bytes of n, and for some R the last group of
    // sixteen matches ends exactly at the block's end, so the result hangs
    // on the flag word reserved after it being dropped.
    for (uint32_t r = 1860; r <= 1900; ++r) {
        for (uint64_t seed : {2, 3}) {
            Bytes b = random_bytes(r, seed * 1000 + r);
            Bytes tail(b.end() - 16, b.end());
            for (int k = 0; k < 17; ++k) b.insert(b.end(), tail.begin(), tail.end());
            blocks.push_back({"random then repeats", b});
        }
    }
    for (const auto &b : blocks) {
        check_block(v, b.second, b.first);
        if (HasFatalFailure()) return;
    }
}

// The codec keeps nothing between calls: blocks compressed on several threads
// at once, each with its own table, give the payloads that each block gives
// alone.
TEST_P(LzeRoundTrip, ConcurrentCalls) {
    const Variant &v = GetParam();
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 8; ++i) {
        Bytes b = random_bytes(BLOCK, i);
        for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t('a' + b[k] % (3 + i));
        blocks.push_back(b);
    }
    std::vector<Bytes> want;
    for (const Bytes &b : blocks) want.push_back(lze_ref::compress(b.data(), BLOCK));
    const int rounds = 4;
    std::vector<std::vector<Bytes>> got(blocks.size(), std::vector<Bytes>(rounds));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < blocks.size(); ++i)
        threads.emplace_back([&, i] {
            std::unique_ptr<LzeTable> table(new LzeTable);
            for (int round = 0; round < rounds; ++round) {
                Bytes dst(BLOCK + LZE_DST_SLACK);
                uint16_t r = v.compress(blocks[i].data(), dst.data(), BLOCK, table.get());
                got[i][round].assign(dst.begin(), dst.begin() + (r < BLOCK ? r : 0));
            }
        });
    for (auto &t : threads) t.join();
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_FALSE(want[i].empty());
        for (int round = 0; round < rounds; ++round)
            EXPECT_EQ(got[i][round], want[i]) << "block " << i << ", round " << round;
    }
}

}  // namespace
