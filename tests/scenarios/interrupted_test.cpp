// Runs that end early or meet each other: a break (SIGINT, SIGTERM, SIGHUP)
// at a seeded point of an add or an extract, an append to an archive that
// ends inside an entry, appends that run at the same time, and extractions
// over existing files that fail. Whatever happens, the archive holds whole
// entries only and no existing file is made worse.
#include "spawn_run.h"

#include <sys/file.h>

#include <thread>

using namespace scen;

namespace {

// The files the break runs add: several pieces, a noise file that LZE cannot
// shrink, a file of exactly two pieces (so a closing empty block), a small
// and an empty one.
std::vector<std::pair<std::string, Bytes>> break_files() {
    return {{"A1.TXT", text_bytes(330000, 1)}, {"B2.BIN", noise_bytes(300000, 2)},
            {"C3.BIN", noise_bytes(130800, 3)}, {"D4.TXT", text_bytes(5, 4)},
            {"E5.TXT", Bytes()},                {"F6.TXT", text_bytes(660000, 6)}};
}

SpawnOpts opts(const fs::path &logs, const Bytes &keys = "") {
    SpawnOpts o;
    o.logs = logs;
    o.keys = keys;
    return o;
}

bool starts_with(const Bytes &whole, const Bytes &part) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// Temporary files left behind: the hidden names of a file system without
// unnamed files, and the DOS form.
std::vector<std::string> temp_files(const fs::path &dir) {
    std::vector<std::string> out;
    for (const std::string &n : names_in(dir))
        if (n.rfind(".zrx-tmp-", 0) == 0 || (n.size() == 12 && n.compare(0, 3, "ZRX") == 0 && n.compare(8, 4, ".$$$") == 0))
            out.push_back(n);
    return out;
}

// The archive holds the entries of old (names and contents) and then whole
// entries of a prefix of added, in order; it tests O.k. and extracts to
// exactly those contents. A new archive (old empty and no header before)
// is either absent or holds at least one entry. The run's names table
// follows only when every file is in.
void expect_whole(const fs::path &dir, const std::string &arc,
                  const std::vector<std::pair<std::string, Bytes>> &old,
                  const std::vector<std::pair<std::string, Bytes>> &added, bool fresh) {
    const fs::path path = dir / arc;
    if (!fs::exists(path)) {
        EXPECT_TRUE(fresh) << "the archive is gone";
        return;
    }
    std::vector<Entry> es = parse(get_file(path));
    if (!es.empty() && es.back().name == TABLE) {
        EXPECT_EQ(es.size(), old.size() + added.size() + 1) << "a names table before the run's end";
        es.pop_back();
    }
    ASSERT_GE(es.size(), old.size());
    if (fresh) {
        EXPECT_FALSE(es.empty()) << "a new archive was left without entries";
    }
    ASSERT_LE(es.size(), old.size() + added.size());
    for (size_t i = 0; i < es.size(); ++i)
        EXPECT_EQ(es[i].name, i < old.size() ? old[i].first : added[i - old.size()].first);
    TempDir logs, out;
    EXPECT_EQ(spawn_run(dir, {"t", arc}, opts(logs.path)).code, 0);
    fs::copy_file(path, out / arc);
    Result x = spawn_run(out.path, {"x", arc}, opts(logs.path));
    EXPECT_EQ(x.code, es.empty() ? 6 : 0) << x.err;
    for (size_t i = 0; i < es.size(); ++i) {
        const Bytes &want = i < old.size() ? old[i].second : added[i - old.size()].second;
        EXPECT_EQ(get_file(out / es[i].name), want) << es[i].name;
    }
}

enum class Mode { add_new, append, extract };

// Children started while it lives may use two cores only, so that a run
// reads, works and writes in many small batches and a break can land in
// the middle of any of them.
struct TwoCores {
    cpu_set_t saved;
    TwoCores() {
        sched_getaffinity(0, sizeof saved, &saved);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
            if (CPU_ISSET(c, &saved)) {
                CPU_SET(c, &two);
                ++n;
            }
        sched_setaffinity(0, sizeof two, &two);
    }
    ~TwoCores() { sched_setaffinity(0, sizeof saved, &saved); }
};

// A break at a seeded random moment of an add to a new archive, an append
// and an extract over existing files, many times: the archive always holds
// the old entries and whole new ones only, a new archive left empty is
// removed, and every file extract touched is its old self, the entry's
// complete contents, or (where no file was) a beginning of them; no
// temporary file stays.
TEST(Interrupted, BreakAtSeededPointsLosesNothing) {
    const auto files = break_files();
    const std::vector<std::pair<std::string, Bytes>> old = {{"OLD.TXT", text_bytes(70000, 9)}};
    const Bytes old_arc = arc_header() + arc_stored("OLD.TXT", old[0].second);
    std::vector<std::string> add_args = {"a", "ARCH.ZRX"};
    for (auto &[n, d] : files) add_args.push_back(n);

    TwoCores cores;
    // The archive the extract runs read.
    TempDir base;
    for (auto &[n, d] : files) put_file(base / n, d);
    {
        TempDir logs;
        ASSERT_EQ(spawn_run(base.path, add_args, opts(logs.path)).code, 0);
    }
    const Bytes full_arc = get_file(base / "ARCH.ZRX");
    int64_t file_bytes = 0;
    for (auto &[n, d] : files) file_bytes += int64_t(d.size());

    // Each break comes once the run has written a seeded share of what a
    // whole run writes (the archive for an add, the files for an extract):
    // a point inside the run's work, whatever the machine's load.
    std::mt19937 rng(20240515);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::map<int, int> outcomes;
    const int runs = 48;
    for (int i = 0; i < runs; ++i) {
        const Mode mode = Mode(i % 3);
        const int sig = signals[rng() % 3];
        const int64_t whole = mode == Mode::extract ? file_bytes : int64_t(full_arc.size());
        // Past the first 4 KB, which the start-up's own screen text may take.
        const int64_t at = 4096 + int64_t(rng() % uint64_t(whole - whole / 20 - 4096));
        SCOPED_TRACE("run " + std::to_string(i) + ", mode " + std::to_string(int(mode)) + ", signal " +
                     std::to_string(sig) + " once " + std::to_string(at) + " bytes are written");
        TempDir d, logs;
        std::map<std::string, Bytes> before;
        if (mode == Mode::extract) {
            put_file(d / "ARCH.ZRX", full_arc);
            // Half the names exist with other contents, one as a link to a
            // file beside the folder.
            for (size_t k : {0, 5}) {
                put_file(d / files[k].first, text_bytes(1000 + k, 50 + int(k)));
                before[files[k].first] = get_file(d / files[k].first);
            }
            put_file(logs / "OUTSIDE", "outside");
            fs::create_symlink(logs / "OUTSIDE", d / files[2].first);
            before[files[2].first] = "-> " + (logs / "OUTSIDE").string();
        } else {
            for (auto &[n, d2] : files) put_file(d / n, d2);
            if (mode == Mode::append) put_file(d / "ARCH.ZRX", old_arc);
        }
        SpawnOpts o = opts(logs.path, "y");
        o.signal = sig;
        o.signal_when = [at](pid_t pid) { return bytes_written_by(pid) >= at; };
        const std::vector<std::string> args =
            mode == Mode::extract ? std::vector<std::string>{"x", "ARCH.ZRX"} : add_args;
        Result r = spawn_run(d.path, args, o);
        ASSERT_FALSE(r.hung) << r.err;
        // 128 + the signal only when it came before the program could take it.
        const bool early = r.code == 128 + sig;
        ++outcomes[early ? -1 : r.code];
        if (!early) {
            ASSERT_TRUE(r.code == 0 || r.code == 100) << r.code << "\n" << r.err;
        }
        EXPECT_TRUE(temp_files(d.path).empty());
        if (mode == Mode::extract) {
            EXPECT_EQ(get_file(d / "ARCH.ZRX"), full_arc);
            EXPECT_EQ(get_file(logs / "OUTSIDE"), "outside");
            for (auto &[n, want] : files) {
                const fs::path p = d / n;
                auto was = before.find(n);
                const bool exists = fs::exists(fs::symlink_status(p));
                if (was == before.end()) {
                    if (exists) {
                        EXPECT_TRUE(starts_with(want, get_file(p))) << n << " is no beginning of the entry";
                    }
                } else if (fs::is_symlink(p)) {
                    EXPECT_EQ(was->second, "-> " + fs::read_symlink(p).string()) << n;
                } else {
                    ASSERT_TRUE(exists) << n << " is gone";
                    const Bytes now = get_file(p);
                    EXPECT_TRUE(now == was->second || now == want) << n << " is neither old nor whole";
                }
            }
            if (r.code == 0) {
                EXPECT_EQ(get_file(d / files[0].first), files[0].second);
            }
        } else {
            expect_whole(d.path, "ARCH.ZRX", mode == Mode::append ? old : decltype(old){}, files,
                         mode == Mode::add_new);
            if (r.code == 0) {
                EXPECT_EQ(parse(get_file(d / "ARCH.ZRX")).size(), files.size() + (mode == Mode::append) + 1);
            }
            if (mode == Mode::append) {
                EXPECT_TRUE(fs::exists(d / "ARCH.ZRX"));
            }
        }
    }
    printf("break runs: %d; ended with 100: %d, finished first (0): %d, signal before the handler: %d\n", runs,
           outcomes[100], outcomes[0], outcomes[-1]);
    EXPECT_GT(outcomes[100], runs / 6) << "few breaks landed inside a run";
}

// An archive that ends inside an entry (cut at a block boundary, inside a
// block or a record, seeded), as a writer killed in the middle leaves it:
// an append asks, cuts the torn tail off, says how many bytes, and adds
// behind the whole entries; declined, it ends with 100 and the archive is
// left as it was. One cut between entries takes the new entry behind them
// without a question.
TEST(Interrupted, AppendCutsTornTail) {
    const auto files = break_files();
    TempDir base;
    std::vector<std::string> args = {"a", "ARCH.ZRX"};
    for (auto &[n, d] : files) {
        put_file(base / n, d);
        args.push_back(n);
    }
    TempDir logs;
    ASSERT_EQ(spawn_run(base.path, args, opts(logs.path)).code, 0);
    const Bytes whole = get_file(base / "ARCH.ZRX");
    // Where entries and blocks start.
    std::vector<size_t> entry_ends = {18}, block_starts;
    {
        const std::vector<Entry> es = parse(whole);
        size_t at = 18;
        for (const Entry &e : es) {
            at += 22;
            for (uint16_t len : e.lengths) {
                block_starts.push_back(at);
                at += 3 + len;
            }
            entry_ends.push_back(at);
        }
        ASSERT_EQ(at, whole.size());
    }
    std::mt19937 rng(77);
    int cut_off = 0, taken = 0;
    for (int i = 0; i < 30; ++i) {
        size_t cut;
        switch (i % 3) {
        case 0: cut = block_starts[rng() % block_starts.size()]; break;              // before a block
        case 1: cut = 18 + rng() % (whole.size() - 18); break;                       // anywhere
        default: cut = entry_ends[rng() % (entry_ends.size() - 1)] + 1 + rng() % 21;  // inside a record
        }
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const bool between = std::find(entry_ends.begin(), entry_ends.end(), cut) != entry_ends.end();
        TempDir d;
        const Bytes torn = whole.substr(0, cut);
        put_file(d / "ARCH.ZRX", torn);
        put_file(d / "NEW.TXT", "new");
        if (between) {
            ++taken;
            Result r = spawn_run(d.path, {"a", "ARCH.ZRX", "NEW.TXT"}, opts(logs.path, "y"));
            ASSERT_TRUE(sane(r));
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(starts_with(get_file(d / "ARCH.ZRX"), torn));
            EXPECT_EQ(files_of(parse(get_file(d / "ARCH.ZRX"))).back().name, "NEW.TXT");
            continue;
        }
        ++cut_off;
        const size_t kept = *(std::upper_bound(entry_ends.begin(), entry_ends.end(), cut) - 1);
        Result no = spawn_run(d.path, {"a", "ARCH.ZRX", "NEW.TXT"}, opts(logs.path, "yn"));
        ASSERT_TRUE(sane(no));
        EXPECT_EQ(no.code, 100) << no.err;
        EXPECT_EQ(get_file(d / "ARCH.ZRX"), torn);
        Result r = spawn_run(d.path, {"a", "ARCH.ZRX", "NEW.TXT"}, opts(logs.path, "yy"));
        ASSERT_TRUE(sane(r));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(lines_with(r.err, "Cut off " + std::to_string(cut - kept) + " bytes").size(), 1u) << r.err;
        const Bytes now = get_file(d / "ARCH.ZRX");
        EXPECT_EQ(now.substr(0, kept), whole.substr(0, kept));
        const std::vector<Entry> es = parse(now);
        ASSERT_GE(es.size(), 2u);
        // The new file and its run's names table.
        EXPECT_EQ(es[es.size() - 2].name, "NEW.TXT");
        EXPECT_EQ(es.back().name, TABLE);
        EXPECT_EQ(es.size(), size_t(std::find(entry_ends.begin(), entry_ends.end(), kept) - entry_ends.begin()) + 2);
    }
    EXPECT_GT(cut_off, 20);
}

// Two and four appends to one archive at the same moment, and four runs
// creating the same new archive: every entry of every run that reports
// success is in the archive exactly once, whole; a refused run says so and
// leaves nothing.
TEST(Interrupted, ConcurrentAppendsKeepEveryEntry) {
    for (int runs : {2, 4}) {
        for (bool exists : {true, false}) {
            if (!exists && runs == 2) continue;
            SCOPED_TRACE(std::to_string(runs) + " runs, " + (exists ? "appending" : "creating"));
            TempDir d;
            std::vector<std::pair<std::string, Bytes>> old;
            if (exists) {
                old = {{"OLD.TXT", "old"}};
                put_file(d / "ARCH.ZRX", arc_header() + arc_stored("OLD.TXT", "old"));
            }
            std::vector<std::vector<std::pair<std::string, Bytes>>> mine(static_cast<size_t>(runs));
            for (int k = 0; k < runs; ++k)
                for (int j = 0; j < 3; ++j) {
                    std::string n = "R" + std::to_string(k) + "F" + std::to_string(j) + ".TXT";
                    mine[size_t(k)].push_back({n, text_bytes(150000 + size_t(j) * 70000, k * 10 + j)});
                    put_file(d / n, mine[size_t(k)].back().second);
                }
            std::vector<TempDir> logs(static_cast<size_t>(runs));
            std::vector<Result> res(static_cast<size_t>(runs));
            std::vector<std::thread> ts;
            for (int k = 0; k < runs; ++k)
                ts.emplace_back([&, k] {
                    std::vector<std::string> args = {"a", "ARCH.ZRX"};
                    for (auto &[n, data] : mine[size_t(k)]) args.push_back(n);
                    res[size_t(k)] = spawn_run(d.path, args, opts(logs[size_t(k)].path, "y"));
                });
            for (std::thread &t : ts) t.join();
            const std::vector<Entry> es = parse(get_file(d / "ARCH.ZRX"));
            std::map<std::string, int> seen;
            for (const Entry &e : es) ++seen[e.name];
            for (auto &[n, data] : old) EXPECT_EQ(seen[n], 1) << n;
            for (int k = 0; k < runs; ++k) {
                const Result &r = res[size_t(k)];
                ASSERT_TRUE(sane(r));
                if (r.code == 3) {
                    EXPECT_NE(r.err.find("Archive in use by another run"), Bytes::npos) << r.err;
                } else {
                    EXPECT_EQ(r.code, 0) << r.err;
                }
                for (auto &[n, data] : mine[size_t(k)]) EXPECT_EQ(seen[n], r.code == 0 ? 1 : 0) << n;
            }
            TempDir out, l;
            fs::copy_file(d / "ARCH.ZRX", out / "ARCH.ZRX");
            EXPECT_EQ(spawn_run(out.path, {"x", "ARCH.ZRX"}, opts(l.path)).code, 0);
            for (int k = 0; k < runs; ++k)
                for (auto &[n, data] : mine[size_t(k)])
                    if (seen[n]) {
                        EXPECT_EQ(get_file(out / n), data) << n;
                    }
        }
    }
}

// A writer that keeps the archive longer than a run waits is not waited for
// without end: the run is refused with 3, says so and changes nothing.
// Readers need no lock.
TEST(Interrupted, SecondWriterIsRefused) {
    TempDir d, logs;
    const Bytes arc = arc_header() + arc_stored("OLD.TXT", "old");
    put_file(d / "ARCH.ZRX", arc);
    put_file(d / "NEW.TXT", "new");
    int fd = open((d / "ARCH.ZRX").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    Result t = spawn_run(d.path, {"t", "ARCH.ZRX"}, opts(logs.path));
    EXPECT_EQ(t.code, 0) << t.err;
    SpawnOpts o = opts(logs.path, "y");
    o.timeout_ms = 20000;
    Result r = spawn_run(d.path, {"a", "ARCH.ZRX", "NEW.TXT"}, o);
    close(fd);
    ASSERT_TRUE(sane(r));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("Archive in use by another run"), Bytes::npos) << r.err;
    EXPECT_EQ(get_file(d / "ARCH.ZRX"), arc);
}

// Extraction over an existing file that fails (a damaged block, an archive
// cut short, a full disk, a read-only file in the way) leaves the old file
// as it was and no temporary file; where nothing was, the part written
// stays. A complete entry replaces the old file, a link in the way is
// replaced and what it led to keeps its contents, and a temporary name
// already taken (by a file or an entry of that name) is passed over.
TEST(Interrupted, ExtractReplacesOnlyWithCompleteFile) {
    const Bytes data = text_bytes(100000, 5), old = "the old contents";
    const Bytes entry = arc_stored("A.TXT", data);
    const Bytes damaged = arc_header() + arc_record("A.TXT", uint32_t(data.size())) +
                          arc_block(0, data.substr(0, 65400)) + arc_block(7, data.substr(65400));
    const Bytes cut = (arc_header() + entry).substr(0, 18 + 22 + 3 + 80000);
    enum In { plain, none, readonly, symlink, hardlink, temp_taken };
    struct Case {
        const char *what;
        Bytes archive;
        In in_the_way;
        long size_limit;
        int code;
        bool replaced;   // A.TXT holds the entry afterwards
    };
    const Case cases[] = {
        {"damaged block", damaged, plain, -1, 5, false},
        {"archive cut short", cut, plain, -1, 5, false},
        {"full disk", arc_header() + entry, plain, 70000, 3, false},
        {"read-only file", arc_header() + entry, readonly, -1, 3, false},
        {"complete entry", arc_header() + entry, plain, -1, 0, true},
        {"over a symbolic link", arc_header() + entry, symlink, -1, 0, true},
        {"over a hard link", arc_header() + entry, hardlink, -1, 0, true},
        {"temporary names taken", arc_header() + arc_stored("ZRX00002.$$$", "entry") + entry, temp_taken, -1, 0, true},
        {"nothing there, damaged", damaged, none, -1, 5, false},
        {"nothing there, cut short", cut, none, -1, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d, outside;
        put_file(d / "ARCH.ZRX", c.archive);
        put_file(outside / "LINKED", old);
        switch (c.in_the_way) {
        case none: break;
        case symlink: fs::create_symlink(outside / "LINKED", d / "A.TXT"); break;
        case hardlink: fs::create_hard_link(outside / "LINKED", d / "A.TXT"); break;
        case temp_taken:
            put_file(d / "ZRX00001.$$$", "taken");
            put_file(d / "ZRX00002.$$$", "taken too");
            [[fallthrough]];
        default: put_file(d / "A.TXT", old);
        }
        if (c.in_the_way == readonly) fs::permissions(d / "A.TXT", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
        set_mtime(d / "ARCH.ZRX", 2020, 1, 1, 0, 0, 0);
        RunOpts o = c.size_limit >= 0 ? size_limit(c.size_limit) : RunOpts{};
        Result r = run(d.path, {"x", "ARCH.ZRX"}, o);
        ASSERT_TRUE(sane(r));
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(get_file(outside / "LINKED"), old) << "written through a link";
        std::vector<std::string> temps = temp_files(d.path);
        if (c.in_the_way == temp_taken) {
            EXPECT_EQ(get_file(d / "ZRX00001.$$$"), "taken");
            EXPECT_EQ(get_file(d / "ZRX00002.$$$"), "entry");
            EXPECT_EQ(temps.size(), 2u);
        } else {
            EXPECT_TRUE(temps.empty());
        }
        const fs::path a = d / "A.TXT";
        if (c.replaced) {
            EXPECT_FALSE(fs::is_symlink(a));
            EXPECT_EQ(get_file(a), data);
            struct stat st;
            ASSERT_EQ(stat(a.c_str(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(st.st_mtime, 1714979290) << "the entry's date";
        } else if (c.in_the_way == none) {
            EXPECT_TRUE(starts_with(data, get_file(a)));
            EXPECT_GT(get_file(a).size(), 0u);
        } else {
            EXPECT_EQ(get_file(a), old);
        }
    }
}

} // namespace
