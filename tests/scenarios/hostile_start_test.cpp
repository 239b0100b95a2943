// Runs started in a hostile state or raced from outside: standard
// descriptors closed, an archive name that is a FIFO or a folder, no file
// handles or memory left for a lookup, a signal asking the run to end, and
// links planted at the names extract creates while it runs.
#include "../required.h"
#include "spawn_run.h"

#include <atomic>
#include <thread>

using namespace scen;

namespace {

// How the child starts: which of descriptors 0 to 2 are closed, what
// standard input holds when open, and its limit on open files.
struct Start {
    bool in = true, out = true, err = true;
    Bytes keys;
    rlim_t nofile = 0;                 // RLIMIT_NOFILE when not 0
    std::vector<std::string> env;      // extra NAME=VALUE
    int signal_on = 0;                 // sent once signal_file has grown past signal_past bytes
    fs::path signal_file;
    uintmax_t signal_past = 0;
};

// Runs zorax in dir with no terminal, started as s says. Its standard output
// and error are read back from logs outside dir (each empty when closed); the
// screen's text is taken from the output.
Result run_started(const fs::path &dir, const std::vector<std::string> &args, const Start &s,
                   const fs::path &logs) {
    const std::string in_path = (logs / "stdin").string(), err_path = (logs / "stderr").string(),
                      out_path = (logs / "stdout").string();
    put_file(in_path, s.keys);
    put_file(err_path, "");
    // The C locale and a fixed PATH, unless the start says otherwise.
    std::vector<std::string> extra = {"LANG=C", "PATH=/usr/bin:/bin"};
    extra.insert(extra.end(), s.env.begin(), s.env.end());
    Exec x = exec_line(args, extra);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fin = open(in_path.c_str(), O_RDONLY), fout = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
            ferr = open(err_path.c_str(), O_WRONLY | O_TRUNC);
        dup2(fin, 0);
        dup2(fout, 1);
        dup2(ferr, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (!s.in) close(0);
        if (!s.out) close(1);
        if (!s.err) close(2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (s.nofile) {
            struct rlimit rl = {s.nofile, s.nofile};
            setrlimit(RLIMIT_NOFILE, &rl);
        }
        execve(zorax_exe(), x.argv.data(), x.envp.data());
        _exit(127);
    }
    Result r;
    bool signalled = false;
    finish_child(r, pid, std::chrono::steady_clock::now() + std::chrono::seconds(15), out_path, err_path, [&] {
        std::error_code ec;
        if (s.signal_on && !signalled && fs::file_size(s.signal_file, ec) > s.signal_past && !ec) {
            kill(pid, s.signal_on);
            signalled = true;
        }
    });
    return r;
}

// sane() for a run started with some standard descriptors closed: a closed
// standard error holds nothing; with output closed, an open standard error
// holds one closing line of a failure and nothing else.
::testing::AssertionResult sane_started(const Result &r, const Start &s) {
    if (s.out && s.err) return sane(r);
    Result bare;
    bare.code = r.code;
    bare.hung = r.hung;
    ::testing::AssertionResult base = sane(bare);
    if (!base) return base;
    const Bytes &e = r.stderr_bytes;
    if (!s.err || r.code == 0) {
        if (e.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "standard error holds " << e << ", want nothing";
    }
    char head[16];
    snprintf(head, sizeof head, "Error(%02d)", r.code);
    if (e.compare(0, strlen(head), head) == 0 && e.find('\n') == e.size() - 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "standard error holds " << e << ", want one line " << head << "...";
}

const Bytes one = text_bytes(150000, 7), two = noise_bytes(3000, 8);

// A folder with the two files, dated, so that every run makes the same archive.
void fixture(const fs::path &d) {
    put_file(d / "one.txt", one);
    put_file(d / "two.bin", two);
    set_mtime(d / "one.txt", 2024, 1, 2, 3, 4, 6);
    set_mtime(d / "two.bin", 2024, 1, 2, 3, 4, 8);
}

Bytes reference_archive() {
    static Bytes made = [] {
        TempDir d;
        fixture(d.path);
        Result r = run(d.path, {"a", "ref", "one.txt", "two.bin"});
        EXPECT_EQ(r.code, 0) << r.err;
        return get_file(d / "ref.zrx");
    }();
    return made;
}

// With any of the standard descriptors closed, add writes exactly the archive
// a normal run writes (no screen text lands in it) and extract writes exactly
// the stored files; with input closed, no key is taken from a file the run
// has open, so a file that is not an archive is not overwritten by its own
// bytes, and an archive is not replaced by one.
TEST(HostileStart, ClosedStandardDescriptors) {
    struct Closed {
        const char *what;
        bool in, out, err;
    };
    const Closed rows[] = {
        {"2>&-", true, true, false}, {"<&-", false, true, true},     {">&- 2>&-", true, false, false},
        {"<&- >&- 2>&-", false, false, false},
    };
    const Bytes arc = reference_archive();
    for (const Closed &c : rows) {
        SCOPED_TRACE(c.what);
        TempDir d, logs;
        fixture(d.path);
        Start s;
        s.in = c.in, s.out = c.out, s.err = c.err;
        Result a = run_started(d.path, {"a", "arch", "one.txt", "two.bin"}, s, logs.path);
        ASSERT_TRUE(sane_started(a, s));
        EXPECT_EQ(a.code, 0) << a.err;
        EXPECT_EQ(get_file(d / "arch.zrx"), arc);
        TempDir out;
        Result x = run_started(out.path, {"x", (d / "arch.zrx").string()}, s, logs.path);
        ASSERT_TRUE(sane_started(x, s));
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_TRUE(same_tree(tree(out.path), {{"one.txt", one}, {"two.bin", two}}));
        if (c.in) continue;
        // A foreign file full of "yes" answers, and an archive whose bytes
        // after the part the probe reads spell "N" (do not append), then "y"
        // (overwrite).
        const Bytes foreign(40000, 'y');
        Bytes crafted = arc + Bytes(30000, '\0');
        crafted.replace(20000, 2, "Ny");
        put_file(d / "foreign.zrx", foreign);
        put_file(d / "crafted.zrx", crafted);
        Result f = run_started(d.path, {"a", "foreign", "two.bin"}, s, logs.path);
        ASSERT_TRUE(sane_started(f, s));
        EXPECT_EQ(get_file(d / "foreign.zrx"), foreign) << "overwritten on the file's own 'y'";
        EXPECT_NE(f.code, 0);
        Result g = run_started(d.path, {"a", "crafted", "two.bin"}, s, logs.path);
        ASSERT_TRUE(sane_started(g, s));
        const Bytes after = get_file(d / "crafted.zrx");
        EXPECT_EQ(after.compare(0, crafted.size(), crafted), 0) << "the archive was replaced (" << after.size()
                                                               << " bytes)";
    }
}

// An archive name that is no regular file, for every command: refused at
// once, and left as it was: the readers cannot open it (status 2), add
// cannot create the archive there (status 3). A FIFO among the files to add
// does not hold add up either.
TEST(HostileStart, ArchiveThatIsNoFile) {
    struct Kind {
        const char *what;
        void (*make)(const fs::path &root);
    };
    const Kind kinds[] = {
        {"a FIFO", [](const fs::path &r) { ASSERT_EQ(mkfifo((r / "work/ARC.ZRX").c_str(), 0644), 0); }},
        {"a folder", [](const fs::path &r) { fs::create_directory(r / "work/ARC.ZRX"); }},
        {"a link to a FIFO", [](const fs::path &r) {
             ASSERT_EQ(mkfifo((r / "fifo").c_str(), 0644), 0);
             fs::create_symlink("../fifo", r / "work/ARC.ZRX");
         }},
    };
    for (const Kind &k : kinds) {
        for (const char *cmd : {"a", "x", "t", "v"}) {
            SCOPED_TRACE(std::string(k.what) + ", " + cmd);
            TempDir root, logs;
            fs::create_directory(root / "work");
            fixture(root / "work");
            k.make(root.path);
            auto before = tree(root.path);
            Start s;
            s.keys = "yy";
            Result r = run_started(root / "work", {cmd, "arc"}, s, logs.path);
            ASSERT_TRUE(sane(r));
            const bool add = cmd[0] == 'a';
            EXPECT_EQ(r.code, add ? 3 : 2) << r.err;
            EXPECT_NE(r.err.find(add ? "Error(03): Cannot create file." : "Error(02): Cannot open file."),
                      Bytes::npos)
                << r.err;
            EXPECT_TRUE(same_tree(tree(root.path), before));
        }
    }
    TempDir d, logs;
    fixture(d.path);
    ASSERT_EQ(mkfifo((d / "pipe.txt").c_str(), 0644), 0);
    Result r = run_started(d.path, {"a", "new", "pipe.txt", "one.txt"}, Start{}, logs.path);
    ASSERT_TRUE(sane(r));
    if (fs::exists(d / "new.zrx")) {
        std::vector<std::string> names = entry_names(parse(get_file(d / "new.zrx")));
        EXPECT_EQ(std::count(names.begin(), names.end(), "pipe.txt"), 0);
    }
}

// A preloaded library that makes every folder read fail with the errno
// given in ZS_OPENDIR, as a starved system does; empty when there is no C
// compiler.
const std::string &starve_shim() {
    static std::string path = [] {
        static const std::string so = testing::TempDir() + "zorax-starve-" + std::to_string(getpid()) + ".so";
        static const std::string src = testing::TempDir() + "zorax-starve-" + std::to_string(getpid()) + ".c";
        put_file(src, "#define _GNU_SOURCE\n#include <dirent.h>\n#include <dlfcn.h>\n#include <errno.h>\n"
                      "#include <stdlib.h>\nDIR *opendir(const char *n) {\n"
                      "  static DIR *(*real)(const char *);\n  const char *e = getenv(\"ZS_OPENDIR\");\n"
                      "  if (e) { errno = atoi(e); return 0; }\n"
                      "  if (!real) real = (DIR *(*)(const char *))dlsym(RTLD_NEXT, \"opendir\");\n"
                      "  return real(n);\n}\n");
        for (const char *cc : {"cc", "gcc", "clang"}) {
            std::string cmd = std::string(cc) + " -shared -fPIC -O1 -o " + so + " " + src + " -ldl 2>/dev/null";
            if (system(cmd.c_str()) == 0) {
                atexit([] {
                    unlink(so.c_str());
                    unlink(src.c_str());
                });
                return so;
            }
        }
        return std::string();
    }();
    return path;
}

// Extract when the lookup of a name cannot be made: no handles left at all,
// or the folder's names cannot be read for want of handles or memory. The
// run ends with the status that names the want (2 or 4), never as if the
// file could not be created (3), and no second file appears under another
// case beside an existing one.
TEST(HostileStart, ExtractStarved) {
    // Records alone: a names table's paths are created as they are spelt,
    // without looking the folder up.
    const Bytes arc = without_table(reference_archive());
    struct Row {
        const char *what;
        rlim_t nofile;
        int opendir_errno;
        int status;
    };
    const Row rows[] = {
        {"ulimit -n 4", 4, 0, 2},
        {"folder read: no handles", 0, EMFILE, 2},
        {"folder read: no memory", 0, ENOMEM, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.opendir_errno && starve_shim().empty()) ZORAX_SKIP_OR_FAIL("no C compiler for the shim");
        TempDir d, logs;
        put_file(d / "ARC.ZRX", arc);
        put_file(d / "ONE.TXT", "existing");   // the entry is one.txt: found by reading the folder
        Start s;
        s.nofile = row.nofile;
        if (row.opendir_errno)
            s.env = {"LD_PRELOAD=" + starve_shim(), "ZS_OPENDIR=" + std::to_string(row.opendir_errno),
                     "ASAN_OPTIONS=exitcode=199:detect_leaks=0:verify_asan_link_order=0"};
        // The archive under its own name: found without reading the folder.
        Result x = run_started(d.path, {"x", "ARC"}, s, logs.path);
        ASSERT_TRUE(sane(x));
        EXPECT_EQ(x.code, row.status) << x.err;
        EXPECT_TRUE(same_tree(tree(d.path), {{"ARC.ZRX", arc}, {"ONE.TXT", "existing"}}));
    }
}

// Add when the system is starved. Disabled until the directory search
// reports its own failure: today a folder that cannot be read is taken for
// one with no files (6), and the new archive is left with its header only.
TEST(HostileStart, AddStarved) {
    TempDir d, logs;
    fixture(d.path);
    Start s;
    s.nofile = 4;
    Result a = run_started(d.path, {"a", "arch", "one.txt", "two.bin"}, s, logs.path);
    ASSERT_TRUE(sane(a));
    EXPECT_TRUE(a.code == 2 || a.code == 4) << a.err;
    EXPECT_FALSE(fs::exists(d / "arch.zrx"));
}

// A request to end the run, the terminal going away and Ctrl-C all reach
// the program's break handling: the run ends with the abort message and
// status 100, not killed by the signal.
TEST(HostileStart, EndingSignalsAreBreaks) {
    TempDir src;
    put_file(src / "big.bin", noise_bytes(40 << 20, 3));
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir logs;
        Start s;
        // Sent while the big file is being packed: a megabyte of it already
        // in the archive, most of it still to come.
        s.signal_on = sig;
        s.signal_file = logs / "ARCH.ZRX";
        s.signal_past = 1 << 20;
        Result r = run_started(src.path, {"a", (logs / "ARCH.ZRX").string(), "big.bin"}, s, logs.path);
        ASSERT_FALSE(r.hung);
        EXPECT_TRUE(sane(r));
        EXPECT_EQ(r.code, 100) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
        EXPECT_NE(r.err.find("Error(100)"), Bytes::npos);
    }
}

// Hard and symbolic links to files outside the folder planted, again and
// again, at the names extract creates, while extract runs many times:
// whatever each run ends with, no file outside the folder changes (contents
// or date) and none appears there.
TEST(HostileStart, LinksPlantedWhileExtracting) {
    const int files = 12, runs = 40;
    TempDir root, logs;
    const fs::path work = root / "work", outside = root / "outside";
    fs::create_directory(work);
    fs::create_directory(outside);
    Bytes arc = arc_header();
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        names.push_back("F" + std::to_string(10 + i) + ".TXT");
        arc += arc_stored(names.back(), text_bytes(5000 + 3000 * i, i));
        put_file(outside / ("victim" + std::to_string(i)), "victim " + std::to_string(i));
        set_mtime(outside / ("victim" + std::to_string(i)), 2001, 2, 3, 4, 5, 6);
    }
    put_file(root / "ARC.ZRX", arc);
    struct stat st;
    auto stamps = [&] {
        std::vector<std::pair<time_t, off_t>> v;
        for (int i = 0; i < files; ++i) {
            stat((outside / ("victim" + std::to_string(i))).c_str(), &st);
            v.push_back({st.st_mtime, st.st_size});
        }
        return v;
    };
    const auto before = tree(outside);
    const auto before_stamps = stamps();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> planted{0};
    std::thread planter([&] {
        std::mt19937 rng(20240611);
        while (!stop) {
            const int i = int(rng() % files);
            const fs::path at = work / names[size_t(i)], victim = outside / ("victim" + std::to_string(i));
            unlink(at.c_str());
            if (rng() & 1 ? link(victim.c_str(), at.c_str()) == 0 : symlink(victim.c_str(), at.c_str()) == 0)
                ++planted;
        }
    });
    int ok = 0;
    for (int r = 0; r < runs; ++r) {
        SpawnOpts o;
        o.logs = logs.path;
        Result x = spawn_run(work, {"x", "../ARC.ZRX"}, o);
        EXPECT_TRUE(sane(x));
        EXPECT_TRUE(x.code == 0 || x.code == 3) << x.err;
        ok += x.code == 0;
    }
    stop = true;
    planter.join();
    EXPECT_TRUE(same_tree(tree(outside), before));
    EXPECT_EQ(stamps(), before_stamps);
    EXPECT_GT(planted.load(), uint64_t(runs));
    RecordProperty("complete_runs", ok);
}

} // namespace
