// Every core: add, extract and test read ahead and pack or decode many blocks
// at once, and none of it may show. Each scenario runs the program confined
// to one core, to two, and to every core the test may use (the program sizes
// its worker pool from its affinity mask, which the child inherits), and the
// runs must agree byte for byte: the archive made, the files extracted, the
// screen text (a run without a terminal writes it to standard error) and the
// status, also when a failure strikes in the middle of a file.
#include "spawn_run.h"

#include <sched.h>

using namespace scen;

namespace {

// The cores this test may use, in the order the affinity mask lists them.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    std::vector<int> out;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) out.push_back(c);
    return out;
}

// The core counts compared: one, two and all (fewer where the machine has
// fewer).
std::vector<size_t> core_counts() {
    size_t all = allowed_cpus().size();
    std::vector<size_t> out = {1};
    if (all >= 2) out.push_back(2);
    if (all > 2) out.push_back(all);
    return out;
}

// Runs body with this thread (and so every child it starts) confined to the
// first n allowed cores.
template <class F> auto on_cores(size_t n, F body) {
    cpu_set_t old, set;
    sched_getaffinity(0, sizeof old, &old);
    CPU_ZERO(&set);
    std::vector<int> cpus = allowed_cpus();
    for (size_t i = 0; i < n && i < cpus.size(); ++i) CPU_SET(cpus[i], &set);
    sched_setaffinity(0, sizeof set, &set);
    auto r = body();
    sched_setaffinity(0, sizeof old, &old);
    return r;
}

// What a run leaves: its status, its screen text, and a folder's contents.
struct Outcome {
    int code = -1;
    Bytes screen;
    std::map<std::string, Bytes> files;
};

::testing::AssertionResult same_outcome(const Outcome &got, const Outcome &want) {
    if (got.code != want.code)
        return ::testing::AssertionFailure() << "status " << got.code << ", want " << want.code << "\n" << got.screen;
    if (got.screen != want.screen)
        return ::testing::AssertionFailure() << "screen text differs:\n" << got.screen << "\nwant:\n" << want.screen;
    return same_tree(got.files, want.files);
}

// Runs the command once per core count and expects every outcome to equal
// the one-core run's, which it returns. make(dir) runs the command and
// returns its Result; dir is a fresh folder whose contents (after prepare)
// are the outcome's files.
template <class Prepare, class Make>
Outcome same_on_every_core_count(const std::string &what, Prepare prepare, Make make) {
    Outcome first;
    for (size_t n : core_counts()) {
        TempDir d;
        prepare(d.path);
        Result r = on_cores(n, [&] { return make(d.path); });
        EXPECT_TRUE(sane(r)) << what << " on " << n << " cores";
        // From the command's heading on: the banner's memory figures vary.
        Outcome o{r.code, command_text(r.err), tree(d.path)};
        if (n == 1) first = o;
        else EXPECT_TRUE(same_outcome(o, first)) << what << " on " << n << " cores against one";
    }
    return first;
}

// The fault library of the fault scenarios (a target of the test build).
const std::string &shim() {
    static const std::string path = ZORAX_FAULT_SHIM;
    return path;
}

// A read of the file ending in `file` fails from offset `at` on, or the file
// is cut to `len` bytes there.
SpawnOpts fault(const char *action, const std::string &file, int64_t at, int64_t len, const fs::path &logs,
                const Bytes &keys = "") {
    SpawnOpts o;
    o.logs = logs;
    o.keys = keys;
    o.env = {"LD_PRELOAD=" + shim(), "ASAN_OPTIONS=exitcode=199:detect_leaks=0:verify_asan_link_order=0",
             "ZF_PATH=/" + file, std::string("ZF_DO=") + action, "ZF_AT=" + std::to_string(at),
             "ZF_LEN=" + std::to_string(len)};
    return o;
}

// A folder that gives every path of the commands work: many small files (so
// that a batch spans files), pieces of exactly 65400 and 130800 bytes, an
// empty file, a name without a point, data LZE cannot shrink, and a couple of
// MB that it can.
std::map<std::string, Bytes> mixed_folder() {
    std::map<std::string, Bytes> f;
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        char name[16];
        snprintf(name, sizeof name, "s%03d.%s", i, i % 3 ? "txt" : "bin");
        size_t n = rng() % 3000;
        f[name] = i % 3 ? text_bytes(n, i) : noise_bytes(n, i);
    }
    f["p1.txt"] = text_bytes(65400, 1);
    f["p2.txt"] = text_bytes(130800, 2);
    f["zero.dat"] = "";
    f["readme"] = text_bytes(900, 3);
    f["noise.bin"] = noise_bytes(400000, 4);
    f["text.txt"] = text_bytes(2500000, 5);
    // Compressible and not, piece by piece.
    f["mixed.bin"] = text_bytes(65400, 6) + noise_bytes(65400, 7) + text_bytes(100000, 8);
    return f;
}

void put_all(const fs::path &dir, const std::map<std::string, Bytes> &files) {
    for (auto &[n, d] : files) {
        put_file(dir / n, d);
        set_mtime(dir / n, 2024, 5, 6, 7, 8, 10);
    }
}

TEST(Parallel, SameArchiveFilesAndScreensOnEveryCoreCount) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    const std::map<std::string, Bytes> src = mixed_folder();
    for (const char *cmd : {"a", "a0"}) {
        SCOPED_TRACE(cmd);
        auto prepare = [&](const fs::path &d) { put_all(d, src); };
        Outcome add = same_on_every_core_count(std::string(cmd) + " of the folder", prepare,
                                               [&](const fs::path &d) { return run(d, {cmd, "ARCH"}); });
        ASSERT_EQ(add.code, 0) << add.screen;
        const Bytes archive = add.files["ARCH.ZRX"];
        std::vector<Entry> es = parse(archive);
        ASSERT_EQ(es.size(), src.size() + 1);   // and the names table

        TempDir keep;
        put_file(keep / "ARCH.ZRX", archive);
        const std::string arch = (keep / "ARCH.ZRX").string();
        Outcome x = same_on_every_core_count("extract", [](const fs::path &) {},
                                             [&](const fs::path &d) { return run(d, {"x", arch, "*.*"}); });
        EXPECT_EQ(x.code, 0) << x.screen;
        EXPECT_TRUE(same_tree(x.files, src));
        Outcome t = same_on_every_core_count("test", [](const fs::path &) {},
                                             [&](const fs::path &d) { return run(d, {"t", arch, "*.*"}); });
        EXPECT_EQ(t.code, 0) << t.screen;
        // Selecting some files: the others are passed over between them.
        Outcome some = same_on_every_core_count("extract of some", [](const fs::path &) {},
                                                [&](const fs::path &d) { return run(d, {"x", arch, "S1*.TXT", "*.BIN"}); });
        EXPECT_EQ(some.code, 0) << some.screen;
        EXPECT_EQ(some.files.size(), 67u + 100u + 2u) << "the s1xx.txt, the s-files .bin, noise.bin and mixed.bin";
    }
}

// The add command when a file fails part-way: the entries before it stay
// complete, nothing of it or of the files read ahead behind it reaches the
// archive, and the screen ends at the same line.
TEST(Parallel, AddFailureMidFileLeavesWhatOneCoreLeaves) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    const Bytes a = text_bytes(300000, 1), b = text_bytes(500000, 2), c = text_bytes(300000, 3);
    const Bytes old = arc_header() + arc_stored("OLD.TXT", "old");
    struct Row {
        const char *what, *action;
        int64_t at, len;
        int status;
    };
    const Row rows[] = {
        {"read error in its fourth piece", "eio", 3 * 65400, 0, 2},
        {"shrinks in its third piece", "truncate", 2 * 65400, 2 * 65400 + 100, 2},
        {"read error at its start", "eio", 0, 0, 2},
    };
    for (const Row &row : rows) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (append ? ", appending" : ", new archive"));
            TempDir logs;
            auto prepare = [&](const fs::path &d) {
                put_all(d, {{"a.txt", a}, {"b.txt", b}, {"c.txt", c}});
                for (int i = 0; i < 40; ++i) put_all(d, {{"d" + std::to_string(i) + ".txt", text_bytes(500, i)}});
                if (append) put_file(d / "ARCH.ZRX", old);
            };
            Outcome o = same_on_every_core_count(row.what, prepare, [&](const fs::path &d) {
                return spawn_run(d, {"a", "ARCH"}, fault(row.action, "b.txt", row.at, row.len, logs.path, append ? "y" : ""));
            });
            EXPECT_EQ(o.code, row.status) << o.screen;
            // The run ended at b.txt, after a.txt's closing line.
            EXPECT_FALSE(lines_with(o.screen, "Compressed  a.txt").empty()) << o.screen;
            EXPECT_TRUE(lines_with(o.screen, "Compressed  b.txt").empty()) << o.screen;
            EXPECT_TRUE(lines_with(o.screen, "Compressing c.txt").empty()) << o.screen;
            std::vector<Entry> es = parse(o.files["ARCH.ZRX"]);
            const std::vector<std::string> want = append ? std::vector<std::string>{"OLD.TXT", "a.txt"}
                                                         : std::vector<std::string>{"a.txt"};
            EXPECT_EQ(entry_names(es), want);
        }
    }
}

// A full disk in the middle of a file: add keeps the entries before it,
// extract the files before it and the part that fitted.
TEST(Parallel, FullDiskMidFileLeavesWhatOneCoreLeaves) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    const Bytes a = noise_bytes(100000, 1), b = noise_bytes(400000, 2), c = noise_bytes(50000, 3);
    // Inside b's second block.
    const long limit = long(18 + stored_size(100000) + 22 + 3 + 65400 + 3 + 30000);
    const std::map<std::string, Bytes> files = {{"a.bin", a}, {"b.bin", b}, {"c.bin", c}};
    for (const char *cmd : {"a0", "a"}) {
        SCOPED_TRACE(cmd);
        TempDir out;
        Outcome o = same_on_every_core_count(
            "add onto a full disk", [&](const fs::path &d) { put_all(d, files); },
            [&](const fs::path &d) { return run(d, {cmd, "ARCH"}, size_limit(limit)); });
        EXPECT_EQ(o.code, 3) << o.screen;
        EXPECT_EQ(o.files["ARCH.ZRX"], arc_header() + arc_stored("a.bin", a));
    }
    TempDir keep;
    put_all(keep.path, files);
    ASSERT_EQ(run(keep.path, {"a0", "ALL"}).code, 0);
    const std::string arch = (keep / "ALL.ZRX").string();
    Outcome x = same_on_every_core_count("extract onto a full disk", [](const fs::path &) {},
                                         [&](const fs::path &d) { return run(d, {"x", arch}, size_limit(200000)); });
    EXPECT_EQ(x.code, 3) << x.screen;
    EXPECT_EQ(x.files["a.bin"], a);
    // The limit is per file: b stops where it reached it.
    EXPECT_EQ(x.files["b.bin"], b.substr(0, 200000));
    EXPECT_FALSE(x.files.count("c.bin"));
}

// The block of a piece of the given bytes as the add command makes it.
Bytes block_of(const Bytes &piece) {
    TempDir d;
    put_file(d / "p.txt", piece);
    EXPECT_EQ(run(d.path, {"a", "P"}).code, 0);
    Bytes a = without_table(get_file(d / "P.ZRX"));
    return a.substr(18 + 22, a.size() - 18 - 22 - 3 * (piece.size() % 65400 == 0));
}

// Extract and test on archives whose chains do not follow the add command's
// cutting (the walk reads ahead assuming that they do), and on archives
// damaged or cut in the middle of a file: the same files, screens and status
// on every core count.
TEST(Parallel, ReadingDamagedOrForeignChainsAsOneCoreDoes) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    const Bytes t30 = text_bytes(30000, 1), t30b = text_bytes(30000, 2), t40 = text_bytes(40000, 3),
                full = text_bytes(65400, 4), full2 = text_bytes(65400, 5), t4 = text_bytes(4000, 6);
    const Bytes lz30 = block_of(t30), lz30b = block_of(t30b), lz40 = block_of(t40), lzfull = block_of(full),
                lzfull2 = block_of(full2), lz4 = block_of(t4);
    ASSERT_EQ(lz30[0], 1);
    ASSERT_EQ(lzfull[0], 1);
    const Bytes before = arc_stored("GOOD.TXT", "good"), after = arc_stored("LATE.TXT", "late");

    // A chain made by add, for the damaged rows: 6 full pieces and a part.
    const Bytes big = text_bytes(6 * 65400 + 1000, 9);
    TempDir keep;
    put_file(keep / "big.txt", big);
    ASSERT_EQ(run(keep.path, {"a", "BIG", "big.txt"}).code, 0);
    const Bytes made = without_table(get_file(keep / "BIG.ZRX"));
    const std::vector<Entry> es = parse(made);
    ASSERT_EQ(es.size(), 1u);
    size_t block3 = 18 + 22;
    for (int i = 0; i < 3; ++i) block3 += 3 + es[0].lengths[i];
    const Bytes body = made.substr(18);

    struct Row {
        const char *what;
        Bytes archive;
        int x_status, t_status;   // -1: whatever one core gives
    };
    Bytes method2 = body;
    method2[block3 - 18] = 2;
    Bytes short_len = body;   // block 3's payload length changed: the chain is off from there
    short_len[block3 - 18 + 1] = char(uint8_t(short_len[block3 - 18 + 1]) - 1);
    const Row rows[] = {
        {"pieces shorter than 65400", arc_header() + before + arc_record("ODD.TXT", 100000) + lz30 + lz30b + lz40 + after, 0, 0},
        {"a block that gives more than the size", arc_header() + before + arc_record("ODD.TXT", 50000) + lzfull + after, 5, 5},
        {"a chain that ends early", arc_header() + before + arc_record("ODD.TXT", 100000) + lzfull + after, 5, 5},
        {"a last block that gives too little", arc_header() + before + arc_record("ODD.TXT", 70000) + lzfull + lz4 + after, 5, 5},
        {"a closing block that is not empty", arc_header() + before + arc_record("ODD.TXT", 130800) + lzfull + lzfull2 + lz30 + after, 5, 5},
        {"method 2 in the fourth block", arc_header() + before + method2 + after, 5, 5},
        {"a payload length changed", arc_header() + before + short_len + after, -1, -1},
        {"cut inside the fourth block", arc_header() + before + body.substr(0, block3 - 18 + 100), 5, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir hold;
        put_file(hold / "ARC.ZRX", row.archive);
        const std::string arch = (hold / "ARC.ZRX").string();
        Outcome x = same_on_every_core_count("extract", [](const fs::path &) {},
                                             [&](const fs::path &d) { return run(d, {"x", arch, "*.*"}); });
        if (row.x_status >= 0) {
            EXPECT_EQ(x.code, row.x_status) << x.screen;
        }
        EXPECT_EQ(x.files["GOOD.TXT"], "good");
        Outcome t = same_on_every_core_count("test", [](const fs::path &) {},
                                             [&](const fs::path &d) { return run(d, {"t", arch, "*.*"}); });
        if (row.t_status >= 0) {
            EXPECT_EQ(t.code, row.t_status) << t.screen;
        }
        if (row.x_status == 0) {
            EXPECT_EQ(x.files["LATE.TXT"], "late");
        }
    }
    // The blocks decoded as they are, whatever their lengths.
    TempDir hold;
    put_file(hold / "ARC.ZRX", rows[0].archive);
    TempDir out;
    ASSERT_EQ(on_cores(allowed_cpus().size(), [&] { return run(out.path, {"x", (hold / "ARC.ZRX").string()}); }).code, 0);
    EXPECT_EQ(get_file(out / "ODD.TXT"), t30 + t30b + t40);
}

// The archive failing or cut while extract and test read ahead in it: the
// files before the fault are out, the one being written stays as far as one
// core gets, and the status is the same.
TEST(Parallel, ArchiveFaultWhileReadingAheadActsAtItsBlock) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    TempDir keep;
    put_all(keep.path, {{"a.txt", text_bytes(200000, 1)}, {"b.bin", noise_bytes(300000, 2)}, {"c.txt", text_bytes(200000, 3)}});
    ASSERT_EQ(run(keep.path, {"a", "ARC"}).code, 0);
    const Bytes arc = get_file(keep / "ARC.ZRX");
    const std::vector<Entry> es = parse(arc);
    ASSERT_EQ(es.size(), 4u);   // and the names table
    int64_t b_block2 = 18 + 22;   // header, a's record
    for (uint16_t l : es[0].lengths) b_block2 += 3 + l;
    b_block2 += 22 + 3 + es[1].lengths[0] + 3 + es[1].lengths[1];
    struct Row {
        const char *what, *action;
        int64_t at, len;
        int status;
    };
    const Row rows[] = {
        {"read error at b's third block", "eio", b_block2, 0, 2},
        {"cut inside b's third block", "truncate", b_block2, b_block2 + 1000, 5},
    };
    for (const Row &row : rows) {
        for (const char *cmd : {"x", "t"}) {
            SCOPED_TRACE(std::string(row.what) + ", " + cmd);
            TempDir logs;
            Outcome o = same_on_every_core_count(
                row.what, [&](const fs::path &d) { put_file(d / "ARC.ZRX", arc); },
                [&](const fs::path &d) {
                    fs::create_directory(d / "out");
                    SpawnOpts o = fault(row.action, "ARC.ZRX", row.at, row.len, logs.path);
                    o.env.push_back("ZF_REACH=1");   // the readers read ahead: a read that takes in the offset
                    return spawn_run(d / "out", {cmd, "../ARC.ZRX"}, o);
                });
            EXPECT_EQ(o.code, row.status) << o.screen;
            if (std::string(cmd) == "x") {
                EXPECT_EQ(o.files["out/a.txt"], text_bytes(200000, 1));
                EXPECT_EQ(o.files["out/b.bin"], noise_bytes(300000, 2).substr(0, 2 * 65400));
                EXPECT_FALSE(o.files.count("out/c.txt"));
            }
        }
    }
}

} // namespace

namespace {

// Many small files, so that a batch holds many whole files read, packed,
// created and written by jobs of their own: sizes from 0 to 16 KB, a few of
// them just short of and past a piece, some compressible, some not.
std::map<std::string, Bytes> many_small_files(int count, unsigned seed) {
    std::map<std::string, Bytes> f;
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
        char name[16];
        snprintf(name, sizeof name, "f%05d.%s", i, i % 2 ? "txt" : "bin");
        size_t n = i % 97 == 0 ? 65399 + rng() % 3 : rng() % 16385;
        f[name] = i % 2 ? text_bytes(n, i) : noise_bytes(n, i);
    }
    return f;
}

TEST(Parallel, ManySmallFilesSameOnEveryCoreCount) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    const std::map<std::string, Bytes> src = many_small_files(2000, 11);
    auto prepare = [&](const fs::path &d) { put_all(d, src); };
    Outcome add = same_on_every_core_count("a of 2000 files", prepare,
                                           [&](const fs::path &d) { return run(d, {"a", "ARCH"}); });
    ASSERT_EQ(add.code, 0) << add.screen;
    const Bytes archive = add.files["ARCH.ZRX"];
    ASSERT_EQ(parse(archive).size(), src.size() + 1);   // and the names table

    TempDir keep;
    put_file(keep / "ARCH.ZRX", archive);
    const std::string arch = (keep / "ARCH.ZRX").string();
    Outcome x = same_on_every_core_count("x of 2000 files", [](const fs::path &) {},
                                         [&](const fs::path &d) { return run(d, {"x", arch}); });
    EXPECT_EQ(x.code, 0) << x.screen;
    EXPECT_TRUE(same_tree(x.files, src));
    // Over files that are there already (one read-only): each replaced in
    // its turn, the read-only one ending the run with everything before it
    // out and nothing after it touched.
    const std::string ro = "f01000.bin";
    Outcome over = same_on_every_core_count(
        "x over old files",
        [&](const fs::path &d) {
            for (const char *n : {"f00010.bin", "f00500.txt", "f01000.bin", "f01500.txt"}) put_file(d / n, "old");
            fs::permissions(d / ro, fs::perms::owner_read);
        },
        [&](const fs::path &d) { return run(d, {"x", arch}); });
    EXPECT_EQ(over.code, 3) << over.screen;
    for (auto &[n, d] : src) {
        if (n < ro) EXPECT_EQ(over.files[n], d) << n;
        else if (n == ro || n == "f01500.txt") EXPECT_EQ(over.files[n], "old") << n;
        else EXPECT_FALSE(over.files.count(n)) << n << " was created after the failure";
    }
}

// Failures on the workers' side: a full disk while the archive is written
// (the take job's writes), and while an extracted file is written (a file
// job's): the same screens and files as one core, whole entries only in the
// archive, the files before the failure complete and none after it.
TEST(Parallel, FullDiskInTheWritersLeavesWhatOneCoreLeaves) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    std::map<std::string, Bytes> src = many_small_files(600, 12);
    // One file past the limit of an extraction, in the middle.
    const Bytes big = text_bytes(300000, 9);
    src["f00300.big"] = big;
    std::vector<std::string> order;
    for (auto &[n, d] : src) order.push_back(n);
    TempDir full;
    put_all(full.path, src);
    ASSERT_EQ(run(full.path, {"a", "ALL"}).code, 0);
    const Bytes all = get_file(full / "ALL.ZRX");

    for (long limit : {long(all.size() / 3), long(all.size() / 2 + 12345)}) {
        SCOPED_TRACE("archive limit " + std::to_string(limit));
        Outcome o = same_on_every_core_count(
            "a onto a full disk", [&](const fs::path &d) { put_all(d, src); },
            [&](const fs::path &d) { return run(d, {"a", "ARCH"}, size_limit(limit)); });
        EXPECT_EQ(o.code, 3) << o.screen;
        const Bytes made = o.files["ARCH.ZRX"];
        ASSERT_LE(made.size(), size_t(limit));
        EXPECT_EQ(made, all.substr(0, made.size())) << "whole entries of the full archive";
        // Every entry kept was shown as done, and only those.
        EXPECT_EQ(lines_with(o.screen, "Compressed  ").size(), parse(made).size()) << o.screen;
    }

    TempDir keep;
    put_file(keep / "ALL.ZRX", all);
    const std::string arch = (keep / "ALL.ZRX").string();
    Outcome x = same_on_every_core_count("x onto a full disk", [](const fs::path &) {},
                                         [&](const fs::path &d) { return run(d, {"x", arch}, size_limit(200000)); });
    EXPECT_EQ(x.code, 3) << x.screen;
    for (const std::string &n : order) {
        if (n < "f00300.big") EXPECT_EQ(x.files[n], src[n]) << n;
        else if (n == "f00300.big") EXPECT_EQ(x.files[n], big.substr(0, 200000));
        else EXPECT_FALSE(x.files.count(n)) << n << " was created after the failure";
    }
}

// The same name twice in one archive, close enough to be in one batch: the
// later entry wins, as one file after another gives, whether the name was
// there before or not; two spellings of a name this run created are two
// files.
TEST(Parallel, SameNameTwiceInABatch) {
    if (core_counts().size() < 2) GTEST_SKIP() << "one core: nothing to compare";
    Bytes a = arc_header();
    for (int i = 0; i < 20; ++i) a += arc_stored("K" + std::to_string(i) + ".TXT", text_bytes(100, i));
    a += arc_stored("TWICE.TXT", text_bytes(70000, 1)) + arc_stored("OLD.TXT", text_bytes(300, 2)) +
         arc_stored("X.TXT", "x") + arc_stored("TWICE.TXT", "second") + arc_stored("OLD.TXT", "new") +
         arc_stored("Case.txt", "one") + arc_stored("CASE.TXT", "two");
    TempDir keep;
    put_file(keep / "A.ZRX", a);
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "OLD.TXT there before" : "nothing there before");
        Outcome x = same_on_every_core_count(
            "x", [&](const fs::path &d) { if (old) put_file(d / "OLD.TXT", "old"); },
            [&](const fs::path &d) { return run(d, {"x", (keep / "A.ZRX").string()}); });
        EXPECT_EQ(x.code, 0) << x.screen;
        EXPECT_EQ(x.files.size(), 25u);
        EXPECT_EQ(x.files["TWICE.TXT"], "second");
        EXPECT_EQ(x.files["OLD.TXT"], "new");
        EXPECT_EQ(x.files["Case.txt"], "one");
        EXPECT_EQ(x.files["CASE.TXT"], "two");
    }
}

} // namespace
