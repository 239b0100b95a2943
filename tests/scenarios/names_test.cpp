// Every file given is stored under a name that comes back, and comes back
// under it: a round trip over generated folders, and the cases that showed
// where names went missing, broke the format or folded together.
#include "archive_fixture.h"

#include <set>

namespace scen {
namespace {

// The rule a stored name must meet, written out here on its own: a DOS name
// of 1 to 8 characters, optionally a point and 1 to 3 more, from DOS's name
// characters (ASCII letters, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~), no
// device word.
bool storable(const std::string &n) {
    const std::string marks = "!#$%&'()-@^_`{}~";
    size_t point = n.find('.');
    std::string stem = n.substr(0, point), ext = point == std::string::npos ? "" : n.substr(point + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || (point != std::string::npos && ext.empty()))
        return false;
    for (unsigned char c : stem + ext)
        if (!isalnum(c) && marks.find(char(c)) == std::string::npos) return false;
    std::string word = stem;
    while (!word.empty() && word.back() == ' ') word.pop_back();
    for (char &c : word) c = char(toupper(static_cast<unsigned char>(c)));
    for (const char *d : {"CON", "NUL", "PRN", "AUX", "CLOCK$", "CONIN$", "CONOUT$"})
        if (word == d) return false;
    return !(word.size() == 4 && (word.compare(0, 3, "COM") == 0 || word.compare(0, 3, "LPT") == 0) &&
             word[3] >= '1' && word[3] <= '9');
}

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// A generated folder: its regular files by name (links to them included)
// and the names that are no regular file (a folder, a dangling link).
struct Folder {
    std::map<std::string, Bytes> files;
    std::vector<std::string> others;
    std::vector<std::string> kinds;   // what the generator made, for the report
};

Folder generate(const fs::path &dir, unsigned seed) {
    std::mt19937 rng(seed);
    Folder f;
    auto size = [&]() -> size_t {
        switch (rng() % 6) {
        case 0: return 0;
        case 1: return 65400 * (1 + rng() % 2);
        default: return rng() % 3000;
        }
    };
    auto add = [&](const std::string &name, const std::string &kind) {
        if (f.files.count(name) || name.empty()) return;
        Bytes data = rng() % 2 ? text_bytes(size(), int(rng())) : noise_bytes(size(), int(rng()));
        put_file(dir / name, data);
        f.files[name] = data;
        f.kinds.push_back(kind);
    };
    const std::string stem = "longname_" + std::to_string(rng() % 100) + "_";
    for (unsigned i = 0, n = 2 + rng() % 12; i < n; ++i) add(stem + std::to_string(i) + ".txt", "shared prefix");
    const char *twins[][3] = {{"a.txt", "A.TXT", "A.txt"}, {"readme", "README", "ReadMe"}};
    for (const char *t : twins[rng() % 2]) add(t, "case twin");
    const char *odd[] = {"\x01X", "\x02", "tab\there", "del\x7f.c", "C:D.TXT", "b\\c.txt", "a*b", "wh?t",
                         "q\"x", "<in>", "a|b.txt", "NUL.TXT", "con", "Com1.c", "PRN.", "aux .h",
                         "lpt9", "CLOCK$", "ends.", "ends "};
    for (int i = 0; i < 6; ++i) add(odd[rng() % (sizeof odd / sizeof *odd)], "odd or device");
    const char *dots[] = {".profile", ".a", ".hidden_long_name", "..x"};
    add(dots[rng() % 4], "dotfile");
    add("twelve_chars", "12 characters");
    add("thirteen_char", "13 characters");
    add("EIGHT8.TXT", "8.3");
    add("empty" + std::to_string(rng() % 10), "empty or any size");
    // Links to a regular file, each a file under its own name.
    const std::string target = f.files.begin()->first;
    fs::create_hard_link(dir / target, dir / "hard.lnk");
    f.files["hard.lnk"] = f.files[target];
    fs::create_symlink(target, dir / "soft_link_to_it");
    f.files["soft_link_to_it"] = f.files[target];
    f.kinds.push_back("hard and symbolic links");
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_directory(dir / "folder.d");
    f.others = {"dangling", "folder.d"};
    return f;
}

// A name the names table gives back on POSIX: any but those holding a
// control byte, a backslash or a colon (no such path is created from a
// table), which come back under their records' aliases.
bool restored(const std::string &n) {
    for (unsigned char c : n)
        if (c < 32 || c == 127 || c == '\\' || c == ':') return false;
    return true;
}

// Pairs each file of the folder with what came back: under its own name, or
// under an alias (a stored name it does not have) with the same bytes.
::testing::AssertionResult came_back(const std::map<std::string, Bytes> &want,
                                     std::map<std::string, Bytes> got) {
    std::string bad;
    std::vector<std::string> aliased;
    for (auto &[n, d] : want) {
        auto it = got.find(n);
        if (it != got.end() && it->second == d && restored(n)) got.erase(it);
        else aliased.push_back(n);
    }
    for (const std::string &n : aliased) {
        if (restored(n)) {
            bad += " '" + n + "' not back under its name;";
            continue;
        }
        auto it = std::find_if(got.begin(), got.end(), [&](auto &g) {
            return g.first.find('~') != std::string::npos && !want.count(g.first) && g.second == want.at(n);
        });
        if (it == got.end()) bad += " '" + n + "' not back under an alias;";
        else got.erase(it);
    }
    for (auto &[n, d] : got) bad += " unexpected '" + n + "';";
    if (bad.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad;
}

TEST(StoredNames, RoundTripOverGeneratedFolders) {
    std::map<std::string, int> kinds;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        TempDir src, hold;
        Folder f = generate(src.path, seed);
        for (const std::string &k : f.kinds) ++kinds[k];
        std::vector<std::string> every;
        for (auto &[n, d] : f.files) every.push_back(n);
        every.insert(every.end(), f.others.begin(), f.others.end());
        std::sort(every.begin(), every.end());   // as a shell expands *
        std::vector<std::string> some;
        std::map<std::string, Bytes> some_files;
        size_t k = 0;
        for (auto &[n, d] : f.files)
            // (A name holding a wildcard is a pattern when given.)
            if (k++ % 3 == seed % 3 && n.find_first_of("*?") == std::string::npos) some.push_back(n);
        // A name given selects every name that equals it without regard to case.
        for (auto &[n, d] : f.files)
            for (const std::string &g : some)
                if (upper(g) == upper(n)) some_files[n] = d;
        some.push_back("not_there.txt");

        struct Form {
            std::string label;
            std::vector<std::string> patterns;
            std::map<std::string, Bytes> want;   // the files to come back
            std::vector<std::string> not_found;  // the names the screen must name
        };
        std::vector<Form> forms = {
            {"\"*.*\"", {"*.*"}, f.files, {}},
            {"\"*\"", {"*"}, f.files, {}},
            {"shell list", every, f.files, f.others},
            {"literal names", some, some_files, {"not_there.txt"}},
        };
        for (const Form &form : forms) {
            std::string label = "seed " + std::to_string(seed) + ", " + form.label;
            fs::remove_all(hold.path);
            fs::create_directory(hold.path);
            std::vector<std::string> args = {"a", (hold / "ARC.ZRX").string()};
            args.insert(args.end(), form.patterns.begin(), form.patterns.end());
            Result a = run(src.path, args);
            ASSERT_TRUE(sane(a)) << label;
            if (form.not_found.empty()) {
                EXPECT_EQ(a.code, 0) << label << a.err;
            } else {
                EXPECT_EQ(a.code, 6) << label;
                // A folder given is named as one (it is walked only with -r).
                for (const std::string &n : form.not_found) {
                    const bool folder = fs::is_directory(fs::symlink_status(src / n));
                    EXPECT_EQ(lines_with(a.err, (folder ? "Folder      " : "Not found   ") + n).size(), 1u)
                        << label << ": " << n;
                }
            }
            Bytes arc = get_file(hold / "ARC.ZRX");
            // DOS names, none twice in any case: DOS and the stub extract them all.
            std::set<std::string> folded;
            for (const Entry &e : parse(arc)) {
                EXPECT_TRUE(storable(e.name)) << label << ": '" << e.name << "'";
                EXPECT_TRUE(folded.insert(upper(e.name)).second) << label << ": '" << e.name << "' twice";
            }
            TempDir out;
            Result x = run(out.path, {"x", (hold / "ARC.ZRX").string(), "*.*"});
            ASSERT_TRUE(sane(x)) << label;
            EXPECT_EQ(x.code, 0) << label << x.err;
            EXPECT_TRUE(came_back(form.want, tree(out.path))) << label;
        }
    }
    // What the generator made, for the report of a failing run.
    std::string made;
    for (auto &[k, n] : kinds) made += " " + k + " x" + std::to_string(n) + ";";
    RecordProperty("kinds", made);
}

// ------------------------------------------------------------------ cases

// A setup, the runs, and what must hold afterwards.
struct Case {
    const char *what;
    void (*make)(const fs::path &);
    std::vector<std::vector<std::string>> adds;   // each an add run (append answered yes)
    int code;                                     // of the last add
    std::vector<std::string> screen;              // lines the last add shows
    std::map<std::string, Bytes> back;            // what extraction into an empty folder gives
};

TEST(StoredNames, FoundCases) {
    const std::vector<Case> cases = {
        {"links are stored under each name given",
         [](const fs::path &d) {
             put_file(d / "target.txt", "the bytes");
             fs::create_hard_link(d / "target.txt", d / "hard.txt");
             fs::create_symlink("target.txt", d / "sym.txt");
         },
         {{"a0", "q", "target.txt", "hard.txt", "sym.txt"}},
         0,
         {},
         {{"hard.txt", "the bytes"}, {"sym.txt", "the bytes"}, {"target.txt", "the bytes"}}},
        {"names a record cannot hold get aliases that every build extracts",
         [](const fs::path &d) {
             put_file(d / "\x01X", "one");
             put_file(d / "C:D.TXT", "colon");
             put_file(d / "b\\c.txt", "backslash");
             put_file(d / "NUL.TXT", "nul");
             put_file(d / "after.txt", "after");
         },
         {{"a0", "r", "*.*"}},
         0,
         {},
         {{"_X~1", "one"}, {"after.txt", "after"}, {"b_c~1.txt", "backslash"}, {"C_D~1.TXT", "colon"},
          {"NUL.TXT", "nul"}}},   // a device only where the system has devices
        {"an alias is unique among the names already in the archive",
         [](const fs::path &d) {
             put_file(d / "longname_beta.txt", "beta");
             put_file(d / "longname_alpha.txt", "alpha");
         },
         {{"a", "arc", "longname_beta.txt"}, {"a", "arc", "longname_alpha.txt"}},
         0,
         {},
         // Stored as longna~1.txt and longna~2.txt; the names tables give the names back.
         {{"longname_beta.txt", "beta"}, {"longname_alpha.txt", "alpha"}}},
        {"names that differ only in case all come back",
         [](const fs::path &d) {
             put_file(d / "a.txt", "lower");
             put_file(d / "A.TXT", "upper");
             put_file(d / "A.txt", "mixed");
         },
         {{"a", "c"}},
         0,
         {},
         {{"a.txt", "lower"}, {"A.TXT", "upper"}, {"A.txt", "mixed"}}},
        {"a long folder path is followed whole",
         [](const fs::path &d) {
             fs::path p = d;
             for (int i = 0; i < 5; ++i) p /= std::string(50, char('a' + i));
             put_file(p / "deep.txt", "deep");
             put_file(d / "deep.txt", "shallow");
         },
         {{"a", "arc",
           std::string(50, 'a') + "/" + std::string(50, 'b') + "/" + std::string(50, 'c') + "/" +
               std::string(50, 'd') + "/" + std::string(50, 'e') + "/*.txt"}},
         0,
         {},
         [] {
             // The file comes back in its folders.
             std::map<std::string, Bytes> t;
             std::string p;
             for (int i = 0; i < 5; ++i) {
                 p += (p.empty() ? "" : "/") + std::string(50, char('a' + i));
                 t[p] = "<dir>";
             }
             t[p + "/deep.txt"] = "deep";
             return t;
         }()},
        {"a name given that selects nothing is reported, the rest is stored",
         [](const fs::path &d) { put_file(d / "README", "read me"); },
         {{"a", "t1", "README", "nosuch.txt"}},
         6,
         {"Compressed  README       (142%)", "Not found   nosuch.txt   (none)", "Error(06): No files found."},
         {{"README", "read me"}}},
    };
    for (const Case &c : cases) {
        TempDir d, out;
        c.make(d.path);
        Result a;
        for (const auto &args : c.adds) {
            a = run(d.path, args, with_keys("y"));
            ASSERT_TRUE(sane(a)) << c.what;
        }
        EXPECT_EQ(a.code, c.code) << c.what << a.err;
        std::vector<std::string> lines = screen_lines(a.err);
        for (const std::string &l : c.screen)
            EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << c.what << ": " << l << "\n" << a.err;
        std::string arc = c.adds.back()[1] + ".zrx";   // as typed, in lower case
        Result x = run(out.path, {"x", (d / arc).string(), "*.*"});
        ASSERT_TRUE(sane(x)) << c.what;
        EXPECT_EQ(x.code, 0) << c.what << x.err;
        EXPECT_TRUE(same_tree(tree(out.path), c.back)) << c.what;
    }
}

// Past 65,535 names given by the shell, every one is stored.
TEST(StoredNames, EveryNameOfALongListIsStored) {
    TempDir d;
    std::vector<std::string> args = {"a0", "list"};
    for (int i = 0; i < 66000; ++i) {
        std::string n = "f" + std::to_string(i);
        int fd = open((d / n).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        args.push_back(n);
    }
    RunOpts o;
    o.timeout_ms = 120000;
    Result a = run(d.path, args, o);
    ASSERT_TRUE(sane(a));
    EXPECT_EQ(a.code, 0) << a.err.substr(a.err.size() > 500 ? a.err.size() - 500 : 0);
    EXPECT_EQ(parse(get_file(d / "list.zrx")).size(), 66001u);   // and the names table
}

// A folder the search cannot read ends the run with 2, never with "no files".
TEST(StoredNames, SearchFailuresAreNotNoFiles) {
    TempDir d;
    put_file(d / "a.txt", "a");
    std::string deep;
    for (int i = 0; i < 25; ++i) deep += std::string(200, 'd') + "/";
    Result r = run(d.path, {"a", "arc", deep + "*.txt"});
    ASSERT_TRUE(sane(r));
    EXPECT_EQ(r.code, 2) << r.err;
    // Out of descriptors while the folder is read.
    std::vector<std::string> sh = {"-c", "ulimit -n 4 && exec \"$0\" a arc a.txt", zorax_exe()};
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        setsid();
        if (chdir(d.path.c_str()) != 0) _exit(126);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl("/bin/sh", "sh", sh[0].c_str(), sh[1].c_str(), sh[2].c_str(), nullptr);
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
}

} // namespace
} // namespace scen
