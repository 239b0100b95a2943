// What a user's files are comes back: generated trees of folders (seeded,
// repeatable) are added as a shell lists them and extracted into an empty
// folder, and every path, name, byte, mode and time (to the nanosecond) is
// the same. The checksums catch a changed byte in a stored block, and a
// names table cut short leaves its files under their stored names.
#include "archive_fixture.h"

#include <set>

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

std::map<std::string, State> files_under(const fs::path &dir) {
    std::map<std::string, State> out;
    for (auto &e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
        out[fs::relative(e.path(), dir).string()] =
            State{get_file(e.path()), st.st_mode & 07777, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

// A tree of folders and files whose names are what users have: long names
// sharing a prefix, UTF-8, case twins, several points or a leading one,
// blanks and , ; = [ ] +, device names, empty files, sizes at multiples of
// the piece size; modes 0600, 0755, 0444 and 0644; times with nanoseconds.
std::vector<Made> generate(const fs::path &root, unsigned seed, size_t count) {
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
    // Modes and times last: a read-only file, and a folder's time, stay so.
    for (const Made &m : made) {
        EXPECT_EQ(chmod((root / m.path).c_str(), m.mode), 0);
        struct timespec ts[2] = {m.mtime, m.mtime};
        EXPECT_EQ(utimensat(AT_FDCWD, (root / m.path).c_str(), ts, 0), 0);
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

} // namespace
} // namespace scen
