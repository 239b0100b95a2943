// Damage is never accepted and never made: crafted archives and odd names
// that each reader must report (never extract as if all were well), and an
// add killed at seeded points by signals it can and cannot catch, after
// which every entry that was whole before the run is still whole and the
// archive can be appended to again.
#include "spawn_run.h"

#include <sys/file.h>

using namespace scen;

namespace {

SpawnOpts in_logs(const fs::path &logs, const Bytes &keys = "") {
    SpawnOpts o;
    o.logs = logs;
    o.keys = keys;
    return o;
}

// An LZE block of data (as add makes it for a piece that shrinks).
Bytes lze_block_of(const Bytes &data) {
    TempDir d;
    put_file(d / "P.TXT", data);
    EXPECT_EQ(run(d.path, {"a", "P.ZRX", "P.TXT"}).code, 0);
    const Bytes a = get_file(d / "P.ZRX");
    const size_t len = uint8_t(a[18 + 22 + 1]) | uint8_t(a[18 + 22 + 2]) << 8;
    EXPECT_EQ(a[18 + 22], 1);
    return a.substr(18 + 22, 3 + len);   // the first block alone
}

} // namespace

// Files whose blocks give more bytes than their records say, stored and
// LZE, first, between and last: extract and test name the file and end with
// 5; a file that existed is left as it was, a new one stays as written (and
// the line says which); the files before it are out whole.
TEST(Integrity, DecodedTotalMustEqualTheRecord) {
    const Bytes text = text_bytes(65400, 3);
    const Bytes lz = lze_block_of(text);
    const Bytes good = arc_stored("GOOD.TXT", "good");
    struct Row {
        const char *what;
        Bytes entry;        // the damaged entry, named A.TXT
        size_t written;     // the bytes a new A.TXT holds afterwards
    };
    const Row rows[] = {
        {"a stored block of 100 for a record of 10", arc_record("A.TXT", 10) + arc_block(0, Bytes(100, 'a')), 100},
        {"an LZE block of a full piece for a record of 50000", arc_record("A.TXT", 50000) + lz, 65400},
        {"a closing block that is not empty", arc_record("A.TXT", 65400) + lz + arc_block(0, "xyz"), 65403},
    };
    for (const Row &row : rows) {
        for (bool last : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (last ? ", last" : ", before another"));
            const Bytes arc = arc_header() + good + row.entry + (last ? Bytes() : arc_stored("LATE.TXT", "late"));
            TempDir d, logs;
            put_file(d / "ARC.ZRX", arc);
            Result t = spawn_run(d.path, {"t", "ARC.ZRX"}, in_logs(logs.path));
            EXPECT_TRUE(sane(t));
            EXPECT_EQ(t.code, 5) << t.err;
            EXPECT_EQ(lines_with(t.err, "A.TXT: its blocks give").size(), 1u) << t.err;
            // Nothing there: the file stays as written, and the line says so.
            TempDir fresh;
            put_file(fresh / "ARC.ZRX", arc);
            Result x = spawn_run(fresh.path, {"x", "ARC.ZRX"}, in_logs(logs.path));
            EXPECT_TRUE(sane(x));
            EXPECT_EQ(x.code, 5) << x.err;
            EXPECT_NE(x.err.find("A.TXT: its blocks give"), Bytes::npos) << x.err;
            EXPECT_NE(x.err.find("The file stays as written."), Bytes::npos) << x.err;
            EXPECT_EQ(get_file(fresh / "GOOD.TXT"), "good");
            EXPECT_EQ(get_file(fresh / "A.TXT").size(), row.written);
            EXPECT_FALSE(fs::exists(fresh / "LATE.TXT"));
            // An existing file is never replaced by it.
            TempDir old;
            put_file(old / "ARC.ZRX", arc);
            put_file(old / "A.TXT", "the old a");
            Result y = spawn_run(old.path, {"x", "ARC.ZRX"}, in_logs(logs.path));
            EXPECT_EQ(y.code, 5) << y.err;
            EXPECT_NE(y.err.find("The existing file is left as it was."), Bytes::npos) << y.err;
            EXPECT_TRUE(same_tree(tree(old.path), {{"ARC.ZRX", arc}, {"GOOD.TXT", "good"}, {"A.TXT", "the old a"}}));
        }
    }
}

// Seeded mutants of an archive that add made: wherever test ends with 5,
// extract ends with 5 too, and the reverse (extraction into an empty folder
// creates every name it meets, so it never stops at 3 here).
TEST(Integrity, ExtractFindsDamageExactlyWhereTestDoes) {
    TempDir src;
    put_file(src / "S.TXT", [] {
        std::string s;
        for (int i = 1; i <= 5000; ++i) s += std::to_string(i) + "\n";
        return s;
    }());
    put_file(src / "T.TXT", text_bytes(70000, 8));
    ASSERT_EQ(run(src.path, {"a", "ONE.ZRX", "S.TXT", "T.TXT"}).code, 0);
    const Bytes whole = get_file(src / "ONE.ZRX");
    ASSERT_GT(whole.size(), 18u);
    std::mt19937 rng(2108);
    int damaged = 0;
    for (int i = 0; i < 60; ++i) {
        Bytes m = whole;
        const size_t at = 18 + rng() % (m.size() - 18);
        m[at] = char(m[at] ^ (1 << (rng() % 8)));
        SCOPED_TRACE("bit flipped at " + std::to_string(at));
        TempDir d, out, logs;
        put_file(d / "M.ZRX", m);
        put_file(out / "M.ZRX", m);
        const int t = spawn_run(d.path, {"t", "M.ZRX"}, in_logs(logs.path)).code;
        const int x = spawn_run(out.path, {"x", "M.ZRX"}, in_logs(logs.path)).code;
        EXPECT_EQ(t == 5, x == 5) << "t " << t << ", x " << x;
        damaged += t == 5;
    }
    EXPECT_GT(damaged, 5);
}

// The other reproductions, one row each: what each run ends with and what it
// leaves.
TEST(Integrity, Reproductions) {
    // Names given without wildcards that select nothing, for extract and test.
    {
        TempDir d, logs;
        put_file(d / "ARC.ZRX", arc_header() + arc_stored("A.TXT", "alpha"));
        for (const char *cmd : {"x", "t"}) {
            SCOPED_TRACE(cmd);
            Result r = spawn_run(d.path, {cmd, "ARC.ZRX", "A.TXT", "missing.txt"}, in_logs(logs.path));
            EXPECT_TRUE(sane(r));
            EXPECT_EQ(r.code, 6) << r.err;
            EXPECT_EQ(lines_with(r.err, "Not found   missing.txt  (none)").size(), 1u) << r.err;
            EXPECT_EQ(lines_with(r.err, *cmd == 'x' ? "Decompressed  A.TXT" : "Checked  A.TXT").size(), 1u);
        }
        EXPECT_EQ(get_file(d / "A.TXT"), "alpha");
    }
    // A chain that ends early (cut at a block boundary) or runs long: the
    // view lists the table, then names the file, and ends with 5.
    {
        const Bytes two = arc_stored("B.BIN", Bytes(65401, 'b'));
        const Bytes cut = two.substr(0, 22 + 3 + 65400);
        const Bytes extra = arc_stored("C.TXT", "c") + arc_block(0, "more");
        for (bool early : {true, false}) {
            TempDir d, logs;
            put_file(d / "ARC.ZRX", arc_header() + (early ? cut : extra));
            Result r = spawn_run(d.path, {"v", "ARC.ZRX"}, in_logs(logs.path));
            EXPECT_TRUE(sane(r));
            EXPECT_EQ(r.code, 5) << r.err;
            EXPECT_EQ(view_rows(r.err).size(), 2u) << r.err;
            EXPECT_EQ(lines_with(r.err, early ? "B.BIN: 1 blocks, its size needs 2 (1 such files)." : "C.TXT: 2 blocks, its size needs 1 (1 such files).")
                          .size(),
                      1u)
                << r.err;
        }
    }
    // Standard output that cannot be written ends the run with 3.
    {
        TempDir d;
        put_file(d / "ARC.ZRX", arc_header() + arc_stored("A.TXT", "alpha"));
        const std::string cmd = "cd '" + d.str() + "' && '" + zorax_exe() + "' v ARC.ZRX > /dev/full 2>/dev/null";
        const int st = system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 3);
    }
    // Archive names that are no archive's: refused with a line, and no
    // hidden or misplaced ".zrx" appears.
    {
        TempDir d;
        fs::create_directory(d / "dir");
        put_file(d / "notes.txt", "notes");
        struct Name { std::string name; int code; const char *why; };
        const Name names[] = {
            {"", 1, "The archive's name is empty."},
            {"dir/", 1, "ends in a folder separator."},
            {(d / "dir/").string(), 1, "ends in a folder separator."},
            {"dir", 3, "dir is a folder or a device, not an archive."},
            {"/dev/null", 3, "/dev/null is a folder or a device, not an archive."},
        };
        for (const Name &n : names) {
            for (const char *cmd : {"a", "x", "v"}) {
                SCOPED_TRACE("'" + n.name + "', " + cmd);
                const auto before = tree(d.path);
                Result r = run(d.path, {cmd, n.name, "notes.txt"});
                EXPECT_TRUE(sane(r));
                EXPECT_EQ(r.code, n.code) << r.err;
                EXPECT_NE(r.err.find(n.why), Bytes::npos) << r.err;
                EXPECT_TRUE(same_tree(tree(d.path), before));
            }
        }
        EXPECT_FALSE(fs::exists("/dev/null.zrx"));
    }
    // Stored names with control bytes are hostile to extract and test: 5,
    // nothing created, a line saying why.
    {
        std::mt19937 rng(9);
        for (int i = 0; i < 12; ++i) {
            Bytes name = "n" + std::to_string(i);
            name.insert(1 + rng() % name.size(), 1, char(i == 0 ? 27 : i == 1 ? 10 : i == 2 ? 127 : 2 + rng() % 30));
            TempDir d, logs;
            const Bytes arc = arc_header() + arc_stored("OK.TXT", "ok") + arc_stored(name, "bad");
            put_file(d / "ARC.ZRX", arc);
            for (const char *cmd : {"t", "x"}) {
                SCOPED_TRACE(std::string(cmd) + " name " + std::to_string(i));
                Result r = spawn_run(d.path, {cmd, "ARC.ZRX"}, in_logs(logs.path));
                EXPECT_TRUE(sane(r));
                EXPECT_EQ(r.code, 5) << r.err;
                EXPECT_NE(r.err.find("a name that is not created here."), Bytes::npos) << r.err;
            }
            EXPECT_TRUE(same_tree(tree(d.path), {{"ARC.ZRX", arc}, {"OK.TXT", "ok"}}));
        }
    }
}

namespace {

// A child run of zorax in dir with the keys on standard input and its output
// in logs, with a file size limit where one is given (SIGXFSZ at its default,
// as a shell's ulimit leaves it). poke(pid) runs between polls.
template <class F>
Result run_poked(const fs::path &dir, const std::vector<std::string> &args, const fs::path &logs, const Bytes &keys,
                 long size_limit, F poke, const std::vector<std::string> &env = {}) {
    const std::string in = (logs / "stdin").string(), out = (logs / "stdout").string(), err = (logs / "stderr").string();
    put_file(in, keys);
    Exec x = exec_line(args, env);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
            e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        if (chdir(dir.c_str()) != 0) _exit(126);
        signal(SIGXFSZ, SIG_DFL);
        if (size_limit >= 0) {
            struct rlimit rl = {rlim_t(size_limit), rlim_t(size_limit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execve(zorax_exe(), x.argv.data(), x.envp.data());
        _exit(127);
    }
    Result r;
    finish_child(r, pid, std::chrono::steady_clock::now() + std::chrono::seconds(60), out, err, [&] { poke(pid); });
    return r;
}

int64_t size_of(const fs::path &p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? -1 : int64_t(n);
}

} // namespace

// An add killed at seeded points: by SIGKILL (which nothing catches), by
// SIGQUIT (a break) once the archive has reached a seeded size, and by the
// file size limit (SIGXFSZ, ignored, so the write fails) at a seeded size.
// After each, the test shows whole entries or 5, the next append succeeds
// (cutting a torn tail off where there is one), and every entry from before
// the run comes back byte for byte, as do the run's own entries that remain.
TEST(Integrity, KilledAddsLoseNothingWhole) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"A1.TXT", text_bytes(330000, 1)}, {"B2.BIN", noise_bytes(300000, 2)}, {"C3.BIN", noise_bytes(130800, 3)},
        {"D4.TXT", text_bytes(5, 4)},      {"E5.TXT", Bytes()},                {"F6.TXT", text_bytes(660000, 6)}};
    const std::vector<std::pair<std::string, Bytes>> old = {{"OLD.TXT", text_bytes(70000, 9)}, {"OLD2.BIN", noise_bytes(1000, 9)}};
    Bytes old_arc = arc_header();
    for (auto &[n, d] : old) old_arc += arc_stored(n, d);
    std::vector<std::string> args = {"a", "ARCH.ZRX"};
    for (auto &[n, d] : files) args.push_back(n);
    // How large the archive grows when nothing stops the add.
    int64_t final_size;
    {
        TempDir d, logs;
        for (auto &[n, data] : files) put_file(d / n, data);
        put_file(d / "ARCH.ZRX", old_arc);
        ASSERT_EQ(run_poked(d.path, args, logs.path, "y", -1, [](pid_t) {}).code, 0);
        final_size = size_of(d / "ARCH.ZRX");
    }
    const int64_t old_size = int64_t(old_arc.size());
    ASSERT_GT(final_size, old_size);

    std::mt19937 rng(20261230);
    const int signals[] = {SIGKILL, SIGQUIT, SIGXFSZ};
    const int points = 8;
    std::map<std::string, int> outcomes;
    int runs = 0;
    for (int sig : signals) {
        for (int p = 0; p < points; ++p, ++runs) {
            const int64_t at = old_size + 1 + int64_t(rng() % uint64_t(final_size - old_size - 1));
            SCOPED_TRACE(std::string(strsignal(sig)) + " at " + std::to_string(at) + " bytes");
            TempDir d, logs;
            for (auto &[n, data] : files) put_file(d / n, data);
            put_file(d / "ARCH.ZRX", old_arc);
            bool sent = false;
            Result r = run_poked(d.path, args, logs.path, "y", sig == SIGXFSZ ? at : -1, [&](pid_t pid) {
                if (sig != SIGXFSZ && !sent && size_of(d / "ARCH.ZRX") >= at) {
                    kill(pid, sig);
                    sent = true;
                }
            });
            ASSERT_FALSE(r.hung);
            if (sig == SIGKILL) {
                EXPECT_TRUE(r.code == 128 + SIGKILL || r.code == 0) << r.code;
            } else {
                // Caught: the run cleans up and ends as a break does (3 for the
                // failed write), unless it was done first.
                EXPECT_TRUE(r.code == (sig == SIGQUIT ? 100 : 3) || r.code == 0) << r.code << r.err;
                EXPECT_TRUE(sane(r));
            }
            ++outcomes[std::string(strsignal(sig)) + " -> " + std::to_string(r.code)];
            const Bytes left = get_file(d / "ARCH.ZRX");
            ASSERT_GE(left.size(), old_arc.size());
            EXPECT_EQ(left.substr(0, old_arc.size()), old_arc);
            const int t = spawn_run(d.path, {"t", "ARCH.ZRX"}, in_logs(logs.path)).code;
            EXPECT_TRUE(t == 0 || t == 5) << t;
            if (sig != SIGKILL) {
                EXPECT_EQ(t, 0);
            }
            outcomes[std::string("test after ") + strsignal(sig) + ": " + std::to_string(t)]++;
            // The next append takes the archive, cutting a torn tail off.
            put_file(d / "NEXT.TXT", "next");
            Result n = spawn_run(d.path, {"a", "ARCH.ZRX", "NEXT.TXT"}, in_logs(logs.path, "yy"));
            EXPECT_TRUE(sane(n));
            ASSERT_EQ(n.code, 0) << n.err;
            // The files, every run's names table left out.
            const std::vector<Entry> es = files_of(parse(get_file(d / "ARCH.ZRX")));
            ASSERT_GE(es.size(), old.size() + 1);
            EXPECT_EQ(es.back().name, "NEXT.TXT");
            TempDir out;
            fs::copy_file(d / "ARCH.ZRX", out / "ARCH.ZRX");
            Result x = spawn_run(out.path, {"x", "ARCH.ZRX"}, in_logs(logs.path));
            ASSERT_EQ(x.code, 0) << x.err;
            for (size_t i = 0; i < es.size(); ++i) {
                const Bytes want = i < old.size() ? old[i].second
                                   : i + 1 == es.size() ? Bytes("next")
                                                        : files[i - old.size()].second;
                EXPECT_EQ(get_file(out / es[i].name), want) << es[i].name;
            }
        }
    }
    printf("kill points: %d per signal, %d runs in all\n", points, runs);
    for (auto &[k, v] : outcomes) printf("  %s: %d\n", k.c_str(), v);
}

// A file replaced only by a complete one: an add that overwrites a file
// on -f and ends with 6 (or declines nothing but finds nothing) leaves
// it as it was; one that completes replaces it; an extract killed (SIGKILL)
// while it replaces a file leaves the old file and no temporary file. A
// hidden temporary file that a dead run left is swept by the next run, one
// that a live process holds is left alone.
TEST(Integrity, ReplacedOnlyWhenComplete) {
    {
        TempDir d, logs;
        put_file(d / "notes.txt", "notes\n");
        Result r = spawn_run(d.path, {"-f", "a", "notes.txt", "*.doc"}, in_logs(logs.path));
        EXPECT_TRUE(sane(r));
        EXPECT_EQ(r.code, 6) << r.err;
        EXPECT_TRUE(same_tree(tree(d.path), {{"notes.txt", "notes\n"}}));
        // An archive answered "n" to append and "y" to overwrite.
        const Bytes arc = arc_header() + arc_stored("OLD.TXT", "old");
        put_file(d / "ARC.ZRX", arc);
        r = spawn_run(d.path, {"a", "ARC.ZRX", "*.doc"}, in_logs(logs.path, "ny"));
        EXPECT_EQ(r.code, 6) << r.err;
        EXPECT_EQ(get_file(d / "ARC.ZRX"), arc);
        // Completed, the new archive takes the old file's place; the old
        // file is not added to it.
        r = spawn_run(d.path, {"a", "ARC.ZRX", "*.*"}, in_logs(logs.path, "ny"));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(entry_names(parse(get_file(d / "ARC.ZRX"))), (std::vector<std::string>{"notes.txt", TABLE}));
        EXPECT_TRUE(same_tree(tree(d.path), {{"notes.txt", "notes\n"}, {"ARC.ZRX", get_file(d / "ARC.ZRX")}}));
    }
    {
        TempDir src;
        const Bytes big = noise_bytes(48 << 20, 5);
        put_file(src / "A.TXT", "first");
        put_file(src / "BIG.BIN", big);
        ASSERT_EQ(run(src.path, {"a0", "ARC.ZRX", "A.TXT", "BIG.BIN"}).code, 0);
        const Bytes arc = get_file(src / "ARC.ZRX");
        TempDir d, logs;
        put_file(d / "ARC.ZRX", arc);
        put_file(d / "BIG.BIN", "the old big file");
        bool sent = false;
        Result r = run_poked(d.path, {"x", "ARC.ZRX"}, logs.path, "", -1, [&](pid_t pid) {
            if (!sent && fs::exists(d / "A.TXT")) {
                kill(pid, SIGKILL);
                sent = true;
            }
        });
        ASSERT_FALSE(r.hung);
        const Bytes now = get_file(d / "BIG.BIN");
        EXPECT_TRUE(now == "the old big file" || now == big) << now.size();
        for (const std::string &n : names_in(d.path))
            EXPECT_TRUE(n == "ARC.ZRX" || n == "A.TXT" || n == "BIG.BIN") << "left behind: " << n;
        // What a dead run of a target without unnamed files leaves, and
        // what a live one holds.
        put_file(d / ".zrx-tmp-dead01", "left");
        put_file(d / ".zrx-tmp-held01", "held");
        const int held = open((d / ".zrx-tmp-held01").c_str(), O_RDONLY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        EXPECT_EQ(spawn_run(d.path, {"x", "ARC.ZRX", "A.TXT"}, in_logs(logs.path)).code, 0);
        EXPECT_FALSE(fs::exists(d / ".zrx-tmp-dead01"));
        EXPECT_TRUE(fs::exists(d / ".zrx-tmp-held01"));
        close(held);
    }
}

// Where the file system has no unnamed files (the preloaded library makes
// O_TMPFILE fail), the temporary file has a hidden name: an extract killed
// while it replaces a file leaves that name (and the old file as it was),
// and the next run removes it.
TEST(Integrity, HiddenTemporaryFilesOfKilledRunsAreSwept) {
    TempDir src;
    const Bytes big = noise_bytes(48 << 20, 6);
    put_file(src / "BIG.BIN", big);
    ASSERT_EQ(run(src.path, {"a0", "ARC.ZRX", "BIG.BIN"}).code, 0);
    TempDir d, logs;
    fs::copy_file(src / "ARC.ZRX", d / "ARC.ZRX");
    put_file(d / "BIG.BIN", "the old big file");
    const std::vector<std::string> env = {"LD_PRELOAD=" ZORAX_FAULT_SHIM,
                                          "ASAN_OPTIONS=exitcode=199:detect_leaks=0:verify_asan_link_order=0",
                                          "ZF_NO_TMPFILE=1"};
    auto hidden = [&] {
        std::vector<std::string> out;
        for (const std::string &n : names_in(d.path))
            if (n.rfind(".zrx-tmp-", 0) == 0) out.push_back(n);
        return out;
    };
    bool sent = false;
    Result r = run_poked(
        d.path, {"x", "ARC.ZRX"}, logs.path, "", -1,
        [&](pid_t pid) {
            if (!sent && !hidden().empty()) {
                kill(pid, SIGKILL);
                sent = true;
            }
        },
        env);
    ASSERT_TRUE(sent) << r.code << r.err;
    EXPECT_EQ(r.code, 128 + SIGKILL);
    EXPECT_EQ(get_file(d / "BIG.BIN"), "the old big file");
    EXPECT_EQ(hidden().size(), 1u);
    // The next run (on the same file system) sweeps it and replaces the file.
    Result x = spawn_run(d.path, {"x", "ARC.ZRX"}, [&] {
        SpawnOpts o = in_logs(logs.path);
        o.env = env;
        return o;
    }());
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(hidden().empty());
    EXPECT_EQ(get_file(d / "BIG.BIN"), big);
}
