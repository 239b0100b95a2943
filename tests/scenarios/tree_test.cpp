// What a user's files are comes back: generated trees of folders (seeded,
// repeatable) are added as a shell lists them and extracted into an empty
// folder, and every path, name, byte, mode and time (to the nanosecond) is
// the same; added with -r, the folders come back too, empty ones among them,
// with their modes and times. The checksums catch a changed byte in a stored
// block, a names table cut short leaves its files under their stored names,
// and a table's folder that leads outside the target makes nothing there.
#include "archive_fixture.h"

#include <set>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace scen {
namespace {

struct Made {
    std::string path;   // relative, '/' between parts
    mode_t mode;
    struct timespec mtime;
};

// One file's state as the tree holds it.
struct State {
    Bytes data;
    mode_t mode;
    int64_t mtime_ns;
    bool operator==(const State &o) const { return data == o.data && mode == o.mode && mtime_ns == o.mtime_ns; }
};

int64_t mtime_of(const struct stat &st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

std::map<std::string, State> files_under(const fs::path &dir) {
    std::map<std::string, State> out;
    for (auto &e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
        out[e.path().lexically_relative(dir).string()] = State{get_file(e.path()), st.st_mode & 07777, mtime_of(st)};
    }
    return out;
}

// Every folder below dir (links to folders are none) with its mode and time.
std::map<std::string, State> folders_under(const fs::path &dir) {
    std::map<std::string, State> out;
    for (auto &e : fs::recursive_directory_iterator(dir)) {
        if (e.is_symlink() || !e.is_directory()) continue;
        struct stat st;
        EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
        out[e.path().lexically_relative(dir).string()] = State{"", st.st_mode & 07777, mtime_of(st)};
    }
    return out;
}

// Two trees' entries agree; a failure names the paths that differ.
::testing::AssertionResult same_states(const std::map<std::string, State> &got,
                                       const std::map<std::string, State> &want) {
    std::string diff;
    for (auto &[p, s] : want) {
        auto it = got.find(p);
        if (it == got.end()) diff += " missing " + p + ";";
        else if (it->second.data != s.data) diff += " " + p + " bytes differ;";
        else if (it->second.mode != s.mode || it->second.mtime_ns != s.mtime_ns)
            diff += " " + p + " mode " + std::to_string(it->second.mode) + " time " +
                    std::to_string(it->second.mtime_ns) + ", want " + std::to_string(s.mode) + " " +
                    std::to_string(s.mtime_ns) + ";";
    }
    for (auto &[p, s] : got)
        if (!want.count(p)) diff += " extra " + p + ";";
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff;
}

// A tree of folders and files whose names are what users have: long names
// sharing a prefix, UTF-8, case twins, several points or a leading one,
// blanks and , ; = [ ] +, device names, empty files, sizes at multiples of
// the piece size; modes 0600, 0755, 0444 and 0644; times with nanoseconds.
// With folders set, empty folders too, some nested in each other, and
// every folder gets a mode of 0700, 0555, 0750 or 0755 and a time with
// nanoseconds; where root makes the tree (whom no mode keeps out while it
// adds), also 0600, which no one else can pass through once it is set.
std::vector<Made> generate(const fs::path &root, unsigned seed, size_t count, bool folders_too = false) {
    std::mt19937 rng(seed);
    const char *leaves[] = {"longname_shared_prefix_", "caf\xc3\xa9_", "\xe6\x97\xa5\xe6\x9c\xac_", "a.b.c.",
                            ".hidden_", "my file ", "x,y;z=[1]+", "CON", "nul.txt", "Twin", "twin",
                            "README", "summary2", "notes.", "Mixed.Case.Name"};
    const char *folders[] = {"src", "Docs", "d\xc3\xa9j\xc3\xa0 vu", "a.b", ".config", "deep"};
    const mode_t modes[] = {0600, 0755, 0444, 0644};
    std::vector<Made> made;
    std::set<std::string> taken;
    while (made.size() < count) {
        std::string dir;
        for (unsigned depth = rng() % 4; depth; --depth)
            dir += std::string(folders[rng() % 6]) + (rng() % 3 ? "" : std::to_string(rng() % 3)) + "/";
        std::string leaf = leaves[rng() % (sizeof leaves / sizeof *leaves)];
        if (rng() % 4) leaf += std::to_string(rng() % 50);
        if (rng() % 2) leaf += rng() % 2 ? ".txt" : ".TXT";
        std::string path = dir + leaf;
        if (!taken.insert(path).second) continue;
        // A file where a folder of that name is wanted, or the other way round.
        bool clash = false;
        for (size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1))
            clash = clash || taken.count(path.substr(0, cut));
        for (const std::string &t : taken) clash = clash || t.rfind(path + "/", 0) == 0;
        if (clash) {
            taken.erase(path);
            continue;
        }
        size_t size;
        switch (rng() % 6) {
        case 0: size = 0; break;
        case 1: size = 65400 * (1 + rng() % 2); break;
        default: size = rng() % 2000;
        }
        fs::create_directories((root / path).parent_path());
        put_file(root / path, rng() % 2 ? text_bytes(size, int(rng())) : noise_bytes(size, int(rng())));
        Made m{path, modes[rng() % 4], {}};
        m.mtime.tv_sec = time_t(946684800 + rng() % 800000000);
        m.mtime.tv_nsec = long(rng() % 1000000000);
        made.push_back(m);
    }
    for (unsigned i = 0, n = folders_too ? 2 + rng() % 4 : 0; i < n; ++i) {
        std::string dir;
        for (unsigned depth = rng() % 3; depth; --depth) dir += std::string(folders[rng() % 6]) + "/";
        dir += "empty" + std::to_string(i);
        for (unsigned inner = rng() % 3; inner; --inner) dir += "/inner" + std::to_string(inner);
        fs::create_directories(root / dir);
    }
    // Modes and times last: a read-only file, and a folder's time, stay so.
    for (const Made &m : made) {
        EXPECT_EQ(chmod((root / m.path).c_str(), m.mode), 0);
        struct timespec ts[2] = {m.mtime, m.mtime};
        EXPECT_EQ(utimensat(AT_FDCWD, (root / m.path).c_str(), ts, 0), 0);
    }
    if (!folders_too) return made;
    // The folders' last, deepest first: no change below one changes it again.
    std::vector<fs::path> all;
    for (auto &e : fs::recursive_directory_iterator(root))
        if (!e.is_symlink() && e.is_directory()) all.push_back(e.path());
    std::sort(all.begin(), all.end(), [](const fs::path &a, const fs::path &b) { return a.string() > b.string(); });
    const mode_t folder_modes[] = {0700, 0555, 0750, 0755, 0600};
    for (const fs::path &p : all) {
        struct timespec t = {time_t(946684800 + rng() % 800000000), long(rng() % 1000000000)};
        struct timespec ts[2] = {t, t};
        EXPECT_EQ(chmod(p.c_str(), folder_modes[rng() % (geteuid() == 0 ? 5 : 4)]), 0);
        EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    }
    return made;
}

std::vector<std::string> add_args(const std::string &cmd, const fs::path &archive, const std::vector<Made> &made) {
    std::vector<std::string> args = {cmd, archive.string()};
    for (const Made &m : made) args.push_back(m.path);
    return args;
}

TEST(Trees, EveryPathNameModeAndTimeComesBack) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempDir src, hold, out;
        std::vector<Made> made = generate(src.path, seed, 40 + seed * 10);
        // Added as the shell lists them, then one more file appended: two
        // runs, two tables. (A name given selects its case twins too, so
        // the tree goes in one run.)
        Result a = run(src.path, add_args(seed % 2 ? "a" : "a0", hold / "T.ZRX", made));
        ASSERT_EQ(a.code, 0) << a.err;
        fs::create_directories(src / "src");
        put_file(src / "src/appended later.txt", "appended");
        a = run(src.path, {"a", (hold / "T.ZRX").string(), "src/appended later.txt"}, with_keys("y"));
        ASSERT_EQ(a.code, 0) << a.err;
        const std::map<std::string, State> want = files_under(src.path);
        ASSERT_EQ(want.size(), made.size() + 1);
        std::vector<Entry> es = parse(get_file(hold / "T.ZRX"));
        // One entry per file and one table per run.
        ASSERT_EQ(es.size(), made.size() + 3);
        EXPECT_EQ(es[made.size()].name, TABLE);
        EXPECT_EQ(es.back().name, TABLE);
        std::set<std::string> folded;
        for (const Entry &e : files_of(es)) {
            std::string u = e.name;
            for (char &c : u) c = char(toupper(static_cast<unsigned char>(c)));
            EXPECT_TRUE(folded.insert(u).second) << e.name << " twice";
        }
        Result t = run(hold.path, {"t", "T.ZRX"});
        EXPECT_EQ(t.code, 0) << t.err;
        Result x = run(out.path, {"x", (hold / "T.ZRX").string()});
        ASSERT_EQ(x.code, 0) << x.err;
        std::map<std::string, State> got = files_under(out.path);
        EXPECT_EQ(got.size(), want.size());
        for (auto &[p, s] : want) {
            auto it = got.find(p);
            if (it == got.end()) {
                ADD_FAILURE() << "missing " << p;
                continue;
            }
            EXPECT_EQ(it->second.data, s.data) << p;
            EXPECT_EQ(it->second.mode, s.mode) << p;
            EXPECT_EQ(it->second.mtime_ns, s.mtime_ns) << p;
        }
    }
}

// The order -r walks a tree in: each folder's files by name (letters
// without regard to case, then bytes), then its folders likewise, depth first.
bool name_order(const std::string &a, const std::string &b) {
    std::string la = a, lb = b;
    for (char &c : la) c = char(tolower(static_cast<unsigned char>(c)));
    for (char &c : lb) c = char(tolower(static_cast<unsigned char>(c)));
    return la != lb ? la < lb : a < b;
}

// The files below dir in that order, and the folders (each before those in it).
void walk_order(const fs::path &dir, const std::string &prefix, std::vector<std::string> &out,
                std::vector<std::string> *folders_out = nullptr) {
    std::vector<std::string> files, folders;
    for (auto &e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (e.is_symlink() ? fs::is_regular_file(e.path()) : e.is_regular_file()) files.push_back(n);
        else if (!e.is_symlink() && e.is_directory()) folders.push_back(n);
    }
    std::sort(files.begin(), files.end(), name_order);
    std::sort(folders.begin(), folders.end(), name_order);
    for (const std::string &f : files) out.push_back(prefix + f);
    for (const std::string &f : folders) {
        if (folders_out) folders_out->push_back(prefix + f);
        walk_order(dir / f, prefix + f + "/", out, folders_out);
    }
}

std::vector<std::string> folder_items(const Bytes &a) {
    std::vector<std::string> out;
    for (const TableItem &it : table_items(a))
        if (it.kind == 2) out.push_back(it.path);
    return out;
}

// -r adds the folders the patterns select with all below them, in one fixed
// order, and x gives the tree back, every folder with its mode and time,
// empty ones too; one that is read-only still receives its files (run as
// another user where the test runs as root, whom no mode stops). A link to
// a folder (one inside the tree that would loop, one outside it) is not
// followed; a link to a file is; the archive, inside the tree, is not added
// to itself, also when appended to.
TEST(Trees, RecursionAddsTheWholeTree) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempDir root;
        const fs::path top = root / "top";
        std::vector<Made> made = generate(top, seed, 30 + seed * 15, true);
        fs::create_directories(root / "outside");
        put_file(root / "outside/secret.txt", "not below the tree");
        fs::create_symlink(root / "outside", top / "away");
        fs::create_symlink(".", top / "loop");
        fs::create_symlink(made[0].path, top / "file link.txt");
        fs::create_directories(top / "self/deeper");
        put_file(top / "self/deeper/kept.txt", "kept");

        std::map<std::string, State> want = files_under(top);
        want["file link.txt"] = want[made[0].path];
        std::vector<std::string> order, folder_order;
        walk_order(top, "", order, &folder_order);

        // By pattern from inside the tree, then by the folder's name from
        // above it (paths start with top/), once created and once appended.
        struct Way {
            fs::path from;
            std::vector<std::string> args;
            std::string prefix;
        };
        const Way ways[] = {{top, {"a", "-r", "self/IN.ZRX", "*.*"}, ""},
                            {root.path, {"-r", "a", "top/self/UP.ZRX", "top"}, "top/"}};
        for (const Way &w : ways) {
            const fs::path archive = w.from / w.args[2];
            for (int pass = 0; pass < 2; ++pass) {
                if (pass) fs::remove(archive);
                if (pass) put_file(archive, arc_header());   // an empty archive, appended to
                Result a = run(w.from, w.args, with_keys("y"));
                ASSERT_EQ(a.code, 0) << a.err;
                std::vector<Entry> es = parse(get_file(archive));
                ASSERT_EQ(files_of(es).size(), order.size());
                Result l = run(w.from, {"-0", "l", archive.string()});
                ASSERT_EQ(l.code, 0) << l.err;
                std::vector<std::string> listed;
                for (size_t at = 0, end; (end = l.out.find('\0', at)) != std::string::npos; at = end + 1)
                    listed.push_back(l.out.substr(at, end - at));
                std::vector<std::string> want_order;
                for (const std::string &p : order) want_order.push_back(w.prefix + p);
                EXPECT_EQ(listed, want_order);
                // Every folder walked into, in the order walked, none that
                // no pattern selected (not the one the add runs in).
                std::vector<std::string> want_folders;
                if (!w.prefix.empty()) want_folders.push_back("top");
                for (const std::string &p : folder_order) want_folders.push_back(w.prefix + p);
                EXPECT_EQ(folder_items(get_file(archive)), want_folders);
                // The folders as the add left them (it made the archive in one).
                std::map<std::string, State> want_dirs;
                for (auto &[p, st] : folders_under(top)) want_dirs[w.prefix + p] = st;
                if (!w.prefix.empty()) {
                    struct stat st;
                    ASSERT_EQ(lstat(top.c_str(), &st), 0);
                    want_dirs["top"] = State{"", st.st_mode & 07777, mtime_of(st)};
                }

                TempDir out;
                Result x = run(out.path, {"x", archive.string()});
                ASSERT_EQ(x.code, 0) << x.err;
                std::map<std::string, State> got = files_under(w.prefix.empty() ? out.path : out / "top");
                EXPECT_TRUE(same_states(got, want));
                EXPECT_TRUE(same_states(folders_under(out.path), want_dirs));

                if (pass || !w.prefix.empty() || geteuid() != 0) continue;
                TempDir open;
                fs::permissions(open.path, fs::perms::all);
                fs::copy_file(archive, open / "N.ZRX");
                fs::create_directory(open / "out");
                ASSERT_EQ(chown((open / "out").c_str(), 65534, 65534), 0);
                Result xn = run(open / "out", {"x", "../N.ZRX"}, as_user(65534));
                if (xn.code == 125) continue;   // the user cannot be changed here
                ASSERT_EQ(xn.code, 0) << xn.err;
                EXPECT_TRUE(same_states(files_under(open / "out"), want));
                EXPECT_TRUE(same_states(folders_under(open / "out"), want_dirs));
            }
            fs::remove(archive);
        }
    }
}

// Without -r a folder given by name is named on the screen after the files
// found, which are added, and the run ends with 6; a folder a wildcard
// selects is passed over.
TEST(Trees, FolderNamedWithoutRecursion) {
    TempDir src, hold;
    put_file(src / "one.txt", "one");
    fs::create_directories(src / "docs/inner");
    put_file(src / "docs/inner/two.txt", "two");
    Result a = run(src.path, {"a", (hold / "F.ZRX").string(), "one.txt", "docs"});
    EXPECT_EQ(a.code, 6) << a.err;
    std::vector<std::string> line = lines_with(a.err, "Folder      docs");
    ASSERT_EQ(line.size(), 1u) << a.err;
    EXPECT_NE(line[0].find("(use -r)"), std::string::npos) << line[0];
    EXPECT_TRUE(lines_with(a.err, "Not found").empty()) << a.err;
    EXPECT_EQ(entry_names(files_of(parse(get_file(hold / "F.ZRX")))), std::vector<std::string>{"one.txt"});

    // With -r the folder is added, also given as a shell completes it.
    for (const char *given : {"docs", "docs/", "docs//"}) {
        fs::remove(hold / "R.ZRX");
        Result r = run(src.path, {"-r", "a", (hold / "R.ZRX").string(), given});
        EXPECT_EQ(r.code, 0) << given << r.err;
        TempDir out;
        Result x = run(out.path, {"x", (hold / "R.ZRX").string()});
        EXPECT_EQ(x.code, 0) << given << x.err;
        EXPECT_TRUE(same_tree(tree(out.path), {{"docs", "<dir>"}, {"docs/inner", "<dir>"}, {"docs/inner/two.txt", "two"}}))
            << given;
    }

    Result w = run(src.path, {"a", (hold / "W.ZRX").string(), "*.*"});
    EXPECT_EQ(w.code, 0) << w.err;
    EXPECT_TRUE(lines_with(w.err, "Folder").empty()) << w.err;
    EXPECT_EQ(entry_names(files_of(parse(get_file(hold / "W.ZRX")))), std::vector<std::string>{"one.txt"});
}

// A pattern selects by a file's path as well as by its stored name, and one
// that matches a folder selects what is below it.
TEST(Trees, PatternsSelectByPath) {
    TempDir src, hold;
    const std::vector<std::string> paths = {"src/main.c", "src/util/strings.c", "src/README", "docs/guide.txt",
                                            "a_rather_long_name.c"};
    for (const std::string &p : paths) {
        fs::create_directories((src / p).parent_path());
        put_file(src / p, p);
    }
    Result a = run(src.path, {"a", (hold / "P.ZRX").string(), paths[0], paths[1], paths[2], paths[3], paths[4]});
    ASSERT_EQ(a.code, 0) << a.err;
    struct Row {
        std::vector<std::string> patterns;
        std::set<std::string> back;
    };
    const Row rows[] = {
        {{"src/*.c"}, {"src/main.c"}},
        {{"src"}, {"src/main.c", "src/util/strings.c", "src/README"}},
        {{"src/util"}, {"src/util/strings.c"}},
        {{"src/util/*.c", "docs/*"}, {"src/util/strings.c", "docs/guide.txt"}},
        {{"docs/guide.txt", "a_rather_long_name.c"}, {"docs/guide.txt", "a_rather_long_name.c"}},
        // By the stored name too: every .c in any folder.
        {{"*.c"}, {"src/main.c", "src/util/strings.c", "a_rather_long_name.c"}},
    };
    for (const Row &row : rows) {
        TempDir out;
        std::vector<std::string> args = {"x", (hold / "P.ZRX").string()};
        args.insert(args.end(), row.patterns.begin(), row.patterns.end());
        Result x = run(out.path, args);
        EXPECT_EQ(x.code, 0) << row.patterns[0] << x.err;
        std::set<std::string> got;
        for (auto &[p, s] : files_under(out.path)) got.insert(p);
        EXPECT_EQ(got, row.back) << row.patterns[0];
    }
}

// Damage that the blocks alone cannot show: a changed byte in a stored
// block is found by t and x through the names table's checksum, which name
// the file and end with 5; a names table cut short is reported, and the
// files come back under their stored names before the damage ends the run.
TEST(Trees, ChangedStoredByteAndCutTable) {
    TempDir src, hold;
    put_file(src / "kept.txt", "the first file");
    put_file(src / "noise.bin", noise_bytes(5000, 3));
    put_file(src / "a long name.txt", "the last file");
    Result a = run(src.path, {"a", (hold / "D.ZRX").string(), "kept.txt", "noise.bin", "a long name.txt"});
    ASSERT_EQ(a.code, 0) << a.err;
    const Bytes good = get_file(hold / "D.ZRX");
    std::vector<Entry> es = parse(good);
    ASSERT_EQ(es.size(), 4u);
    // In name order: the long name's alias, kept.txt, noise.bin (stored).
    ASSERT_EQ(es[2].name, "noise.bin");
    ASSERT_EQ(es[2].methods, std::vector<uint8_t>{0});
    const std::string alias = es[0].name;
    size_t noise_at = 18 + 22 + 3 + es[0].lengths[0] + 22 + 3 + es[1].lengths[0] + 22 + 3;

    Bytes flipped = good;
    for (size_t k : {size_t(0), size_t(1000), size_t(4999)}) {
        flipped = good;
        flipped[noise_at + k] = char(flipped[noise_at + k] ^ 0x20);
        put_file(hold / "F.ZRX", flipped);
        Result t = run(hold.path, {"t", "F.ZRX"});
        EXPECT_EQ(t.code, 5) << t.err;
        EXPECT_FALSE(lines_with(t.err, "noise.bin: its data differ from its checksum").empty()) << t.err;
        TempDir out;
        Result x = run(out.path, {"x", (hold / "F.ZRX").string()});
        EXPECT_EQ(x.code, 5) << x.err;
        EXPECT_FALSE(lines_with(x.err, "noise.bin: its data differ from its checksum").empty()) << x.err;
        EXPECT_EQ(get_file(out / "kept.txt"), "the first file");   // what came before stays
    }

    size_t table_at = good.size() - (22 + 3 + es[3].lengths[0]);
    for (size_t cut : {table_at + 22 + 3 + 10, good.size() - 1}) {
        put_file(hold / "C.ZRX", good.substr(0, cut));
        TempDir out;
        Result x = run(out.path, {"x", (hold / "C.ZRX").string()});
        EXPECT_EQ(x.code, 5) << x.err;
        EXPECT_FALSE(lines_with(x.err, "Damaged names table").empty()) << x.err;
        EXPECT_TRUE(same_tree(tree(out.path), {{"kept.txt", "the first file"},
                                               {"noise.bin", noise_bytes(5000, 3)},
                                               {alias, "the last file"}}));
    }
}

// A fixed tree with empty folders, added with -r, against patterns: a folder
// comes back, with its mode and time, when a pattern selects it or what is
// below it, and no other does; a folder a pattern selects is found (no "Not
// found", no 6) by x and t, while v and l show files alone. An add that
// finds folders and no file stores them all the same.
TEST(Trees, FoldersThePatternsSelect) {
    TempDir src, hold;
    for (const char *f : {"docs/guide.txt", "src/main.c", "src/util/strings.c", "notes.txt"}) put_file(src / f, f);
    for (const char *d : {"docs/empty", "src/gen", "blank/inner"}) fs::create_directories(src / d);
    const std::vector<std::pair<std::string, mode_t>> modes = {
        {"blank/inner", 0555}, {"blank", 0700}, {"docs/empty", 0700}, {"docs", 0750},
        {"src/gen", 0750},     {"src/util", 0555}, {"src", 0755}};
    int64_t ns = 1234567890123456789;
    std::map<std::string, State> dirs;
    for (auto &[d, m] : modes) {
        ns += 86400123456789;
        struct timespec ts[2] = {{time_t(ns / 1000000000), long(ns % 1000000000)}, {}};
        ts[1] = ts[0];
        ASSERT_EQ(chmod((src / d).c_str(), m), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, (src / d).c_str(), ts, 0), 0);
        dirs[d] = State{"", m, ns};
    }
    Result a = run(src.path, {"-r", "a", (hold / "ALL.ZRX").string(), "*"});
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(folder_items(get_file(hold / "ALL.ZRX")),
              (std::vector<std::string>{"blank", "blank/inner", "docs", "docs/empty", "src", "src/gen", "src/util"}));
    // Only the folders a pattern selects, and those below them.
    a = run(src.path, {"-r", "a", (hold / "SRC.ZRX").string(), "src"});
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(folder_items(get_file(hold / "SRC.ZRX")), (std::vector<std::string>{"src", "src/gen", "src/util"}));

    struct Row {
        std::vector<std::string> patterns;
        std::set<std::string> files, folders;
    };
    const Row rows[] = {
        {{}, {"docs/guide.txt", "src/main.c", "src/util/strings.c", "notes.txt"},
         {"blank", "blank/inner", "docs", "docs/empty", "src", "src/gen", "src/util"}},
        {{"src/util/*.c"}, {"src/util/strings.c"}, {"src", "src/util"}},
        {{"docs/empty"}, {}, {"docs", "docs/empty"}},
        {{"blank"}, {}, {"blank", "blank/inner"}},
        {{"*.c"}, {"src/main.c", "src/util/strings.c"}, {"src", "src/util"}},
        {{"*.txt", "src/gen"}, {"notes.txt", "docs/guide.txt"}, {"docs", "src", "src/gen"}},
    };
    for (const Row &row : rows) {
        const std::string label = row.patterns.empty() ? "(none)" : row.patterns[0];
        TempDir out;
        std::vector<std::string> args = {"x", (hold / "ALL.ZRX").string()};
        args.insert(args.end(), row.patterns.begin(), row.patterns.end());
        Result x = run(out.path, args);
        EXPECT_EQ(x.code, 0) << label << x.err;
        std::set<std::string> files;
        for (auto &[p, st] : files_under(out.path)) files.insert(p);
        EXPECT_EQ(files, row.files) << label;
        std::map<std::string, State> want;
        for (const std::string &d : row.folders) want[d] = dirs[d];
        EXPECT_TRUE(same_states(folders_under(out.path), want)) << label;
    }

    // A folder given by name is found by t; v and l show files alone.
    Result t = run(hold.path, {"t", "ALL.ZRX", "docs/empty"});
    EXPECT_EQ(t.code, 0) << t.err;
    EXPECT_TRUE(lines_with(t.err, "Not found").empty()) << t.err;
    Result v = run(hold.path, {"v", "ALL.ZRX"});
    EXPECT_EQ(v.code, 0) << v.err;
    std::vector<std::string> vr = view_rows(v.err);
    ASSERT_FALSE(vr.empty()) << v.err;
    EXPECT_NE(vr.back().find(" 4      files "), std::string::npos) << vr.back();
    for (const char *cmd : {"v", "l"}) {
        Result r = run(hold.path, {cmd, "ALL.ZRX", "docs/empty"});
        EXPECT_EQ(r.code, 6) << cmd << r.err;
        EXPECT_TRUE(lines_with(r.err, "Not found").empty()) << cmd << r.err;
    }

    // Folders and no file: the table is the archive's one entry.
    a = run(src.path, {"-r", "a", (hold / "EMPTY.ZRX").string(), "blank"});
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(entry_names(parse(get_file(hold / "EMPTY.ZRX"))), std::vector<std::string>{TABLE});
    TempDir out;
    Result x = run(out.path, {"x", (hold / "EMPTY.ZRX").string()});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(same_states(folders_under(out.path), {{"blank", dirs["blank"]}, {"blank/inner", dirs["blank/inner"]}}));
}

Bytes le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

// A folder's item as the format notes give its bytes.
Bytes folder_item(const std::string &path, uint32_t mode, int64_t ns) {
    auto field = [](uint8_t tag, const Bytes &v) { return Bytes(1, char(tag)) + le16(uint16_t(v.size())) + v; };
    Bytes body = le64(0) + le32(0) + field(1, path + '\0') + field(2, le32(mode)) + field(4, le64(uint64_t(ns)));
    return Bytes(1, '\2') + le32(uint32_t(body.size())) + body;
}

// A names table of these items whose record lies at self_at from the
// archive header, as its entry.
Bytes table_entry(const std::vector<Bytes> &items, uint64_t self_at) {
    Bytes data = Bytes("ZRXN") + le16(1) + le16(0);
    uint64_t sum = 0;
    for (const Bytes &i : items) {
        data += i;
        Bytes h = le64(XXH3_64bits(i.data(), i.size()));
        sum = XXH3_64bits_withSeed(h.data(), h.size(), sum);
    }
    uint32_t total = uint32_t(data.size() + 32);
    data += le64(self_at) + le64(0) + le64(sum) + le32(total) + "ZRXE";
    return arc_stored(TABLE, data);
}

// A crafted table whose folders lead out of the target (a '..', an
// absolute path, a link planted in the target, at the end of the path or
// on its way) makes nothing outside it and leaves the link as it was; the
// folders that stay inside are made, and the run ends with 3 naming the
// path that could not be made.
TEST(Trees, HostileFolderPathsMakeNothingOutside) {
    TempDir root;
    const fs::path out = root / "out", outside = root / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    fs::create_symlink(outside, out / "link");
    const Bytes file = arc_stored("a.txt", "alpha");
    const std::vector<Bytes> items = {
        folder_item("../escape", 0755, 0),
        folder_item("fine/../../escape2", 0755, 0),
        folder_item((root / "abs").string(), 0755, 0),
        folder_item("link", 0700, 0),
        folder_item("link/inside", 0755, 0),
        folder_item("fine/one", 0700, 1000000000123),
    };
    put_file(root / "H.ZRX", arc_header() + file + table_entry(items, 18 + file.size()));
    for (const char *pattern : {"*.*", "link/inside"}) {
        Result x = run(out, {"x", "../H.ZRX", pattern});
        ASSERT_TRUE(sane(x)) << pattern;
        EXPECT_EQ(x.code, 3) << pattern << x.err;
        EXPECT_TRUE(lines_with(x.err, "Damaged").empty()) << x.err;
        EXPECT_FALSE(lines_with(x.err, "link").empty()) << pattern << x.err;
        EXPECT_TRUE(fs::is_empty(outside)) << pattern;
        EXPECT_TRUE(fs::is_symlink(out / "link")) << pattern;
        EXPECT_EQ(fs::read_symlink(out / "link"), outside) << pattern;
        std::set<std::string> here;
        for (auto &e : fs::directory_iterator(root.path)) here.insert(e.path().filename().string());
        EXPECT_EQ(here, (std::set<std::string>{"H.ZRX", "out", "outside"})) << pattern;
    }
    // The folders inside are made, the file under its record's name.
    std::map<std::string, Bytes> made = tree(out);
    EXPECT_EQ(made["a.txt"], "alpha");
    struct stat st;
    ASSERT_EQ(lstat((out / "fine/one").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(mtime_of(st), 1000000000123);
}

} // namespace
} // namespace scen
