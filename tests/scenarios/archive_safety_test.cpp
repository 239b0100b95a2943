// The safe forms: hostile stored names, links in the way, a disk that fills
// up, files that cannot be described or read, the archive among the found
// files, and damaged archives of every kind.
#include "archive_fixture.h"

#include <random>
#include <set>
#include <sys/mount.h>

using namespace scen;

namespace {

// A fixture root holding the folder a run works in, so that anything written
// beside it shows up.
struct Sandbox {
    TempDir root;
    fs::path work, archive;
    Sandbox() : work(root / "work"), archive(root / "A.ZRX") { fs::create_directory(work); }
};

TEST(ArchiveSafety, HostileNamesAreRefused) {
    const char *outside = "/tmp/ZRXEVL";
    fs::remove(outside);
    struct Row { Bytes name; const char *pattern; };
    const Row rows[] = {
        {"../EVIL.TXT", "*.*"}, {"/tmp/ZRXEVL", "*.*"}, {"..\\EVIL", "*.*"}, {"C:EVIL", "*.*"},
        {"SUB/EVIL", "*.*"},   {".", "*.*"},           {"..", "*.*"},       {"", ""},
        {"\\EVIL", "*.*"},
        // Device names: DOS and Windows would write into the device.
        {"NUL.TXT", "*.*"},     {"PRN", "*.*"},         {"com1.txt", "*.*"}, {"AUX .C", "*.*"},
        {"CLOCK$", "*.*"},      {"lpt9.", "*.*"},
    };
    for (const Row &row : rows) {
        Sandbox s;
        put_file(s.archive, arc_header() + arc_stored("GOOD.TXT", "good") + arc_stored(row.name, "evil") +
                                arc_stored("LATE.TXT", "late"));
        auto before = tree(s.root.path);
        Result x = run(s.work, {"x", s.archive.string(), "GOOD.TXT", row.pattern});
        ASSERT_TRUE(sane(x));
        EXPECT_EQ(x.code, 5) << "'" << row.name << "'" << x.err;
        // The file before it is out, nothing of the hostile one, nothing after.
        before["work/GOOD.TXT"] = "good";
        EXPECT_TRUE(same_tree(tree(s.root.path), before)) << "'" << row.name << "'";
        EXPECT_FALSE(fs::exists(outside));
    }
}

// A name field with no NUL in its 13 bytes is damaged: extract refuses it
// before creating anything (as the self-extractor does), while view lists its
// first 12 characters; the 13th byte and the attribute stay out of the name.
TEST(ArchiveSafety, NameWithoutItsNul) {
    Sandbox s;
    put_file(s.archive, arc_header() + arc_stored("A.TXT", "a") + arc_stored("ABCDEFGHIJKLM", "data") +
                            arc_stored("B.TXT", "b"));
    auto before = tree(s.root.path);
    Result x = run(s.work, {"x", s.archive.string()});
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 5) << x.err;
    before["work/A.TXT"] = "a";
    EXPECT_TRUE(same_tree(tree(s.root.path), before));
    Result v = run(s.work, {"v", s.archive.string()});
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(view_rows(v.err).at(1).substr(0, 16), "\xB3 ABCDEFGHIJKL \xB3");
}

TEST(ArchiveSafety, LinksInTheWayAreReplacedNotFollowed) {
    Sandbox s;
    put_file(s.root / "target.txt", "keep me");
    fs::create_symlink("../target.txt", s.work / "a.txt");
    fs::create_symlink("../created.txt", s.work / "B.TXT");       // dangling
    fs::create_directory(s.root / "dir");
    fs::create_symlink("../dir", s.work / "C.TXT");                // a folder
    put_file(s.archive, arc_header() + arc_stored("A.TXT", "new a") + arc_stored("B.TXT", "new b") +
                            arc_stored("C.TXT", "new c"));
    Result x = run(s.work, {"x", s.archive.string()});
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(same_tree(tree(s.work), {{"a.txt", "new a"}, {"B.TXT", "new b"}, {"C.TXT", "new c"}}));
    EXPECT_EQ(get_file(s.root / "target.txt"), "keep me");
    EXPECT_FALSE(fs::exists(s.root / "created.txt"));
    EXPECT_TRUE(fs::is_empty(s.root / "dir"));
}

TEST(ArchiveSafety, AnEntryNeverReplacesTheArchiveBeingRead) {
    TempDir d;
    const Bytes arc = arc_header() + arc_stored("A.TXT", "a") + arc_stored("self.zrx", "gone") +
                      arc_stored("B.TXT", "b");
    put_file(d / "SELF.ZRX", arc);
    Result x = run(d.path, {"x", "self"});
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 3) << x.err;
    EXPECT_EQ(get_file(d / "SELF.ZRX"), arc);
    EXPECT_EQ(get_file(d / "A.TXT"), "a");
}

TEST(ArchiveSafety, ReadOnlyFilesAndNewFilePermissions) {
    Sandbox s;
    put_file(s.archive, arc_header() + arc_stored("RW.TXT", "rw") + arc_stored("RO.TXT", "ro", 33));
    Result x = run(s.work, {"x", s.archive.string()});
    EXPECT_EQ(x.code, 0) << x.err;
    struct stat st;
    ASSERT_EQ(stat((s.work / "RW.TXT").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    ASSERT_EQ(stat((s.work / "RO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444 & ~mask);
    // An existing read-only file of the same name is not replaced.
    Result again = run(s.work, {"x", s.archive.string(), "RO.TXT"});
    EXPECT_EQ(again.code, 3) << again.err;
    EXPECT_NE(again.err.find("Error(03): Cannot create file."), Bytes::npos);
    EXPECT_EQ(get_file(s.work / "RO.TXT"), "ro");
}

// The archive is never added to itself, whatever name reaches it.
TEST(ArchiveSafety, ArchiveNeverAddsItself) {
    TempDir d;
    put_file(d / "a.txt", "a");
    put_file(d / "b.txt", "b");
    fs::create_symlink("Arch.Zrx", d / "link.zrx");
    // Given with its folder, in other case, while the search finds it as Arch.Zrx.
    put_file(d / "Arch.Zrx", arc_header());
    fs::create_hard_link(d / "Arch.Zrx", d / "hard.bin");
    Result r = run(d.path, {"a0", (d / "arch.zrx").string()}, with_keys("y"));
    ASSERT_TRUE(sane(r));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(entry_names(parse(get_file(d / "Arch.Zrx"))), (std::vector<std::string>{"a.txt", "b.txt", TABLE}));
    // A new archive, created before the search, is passed over as well; the
    // other archive's links are files like any other, each under its name.
    Result n = run(d.path, {"a0", "fresh"});
    EXPECT_EQ(n.code, 0) << n.err;
    std::vector<std::string> names = entry_names(parse(get_file(d / "fresh.zrx")));
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Arch.Zrx", "b.txt", "hard.bin", "link.zrx", TABLE}));
}

TEST(ArchiveSafety, NoFilesFound) {
    TempDir d;
    Result r = run(d.path, {"a0", "arch", "*.none"});
    EXPECT_EQ(r.code, 6) << r.err;
    EXPECT_EQ(get_file(d / "arch.zrx"), arc_header());   // created before the search
    const Bytes old = arc_header() + arc_stored("x", "x");
    put_file(d / "arch.zrx", old);
    Result a = run(d.path, {"a0", "arch", "*.none"}, with_keys("y"));
    EXPECT_EQ(a.code, 6) << a.err;
    EXPECT_EQ(get_file(d / "arch.zrx"), old);
}

TEST(ArchiveSafety, LongNamesGetUniqueAliases) {
    TempDir d, out;
    put_file(d / "longfilename_one.txt", "one");
    put_file(d / "longfilename_two.txt", "two");
    put_file(d / "short.txt", "short");
    Result a = run(d.path, {"a0", "arch"});
    ASSERT_EQ(a.code, 0) << a.err;
    std::vector<std::string> names = entry_names(files_of(parse(get_file(d / "arch.zrx"))));
    EXPECT_EQ(names, (std::vector<std::string>{"longfi~1.txt", "longfi~2.txt", "short.txt"}));
    // The names table gives the names back.
    Result x = run(out.path, {"x", (d / "arch.zrx").string()});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(same_tree(tree(out.path),
                          {{"longfilename_one.txt", "one"}, {"longfilename_two.txt", "two"}, {"short.txt", "short"}}));
}

// A file that delivers fewer bytes than its size promised (it shrank) is a
// failed read: its entry is cut off again.
TEST(ArchiveSafety, ShrinkingFileIsCutOff) {
    const char *sysfile = "/sys/devices/system/cpu/online";
    struct stat st;
    if (stat(sysfile, &st) != 0 || get_file(sysfile).size() >= size_t(st.st_size))
        GTEST_SKIP() << "no file here whose contents fall short of its size";
    TempDir d;
    put_file(d / "a.txt", "aaa");
    Result r = run(d.path, {"a0", "arch", "a.txt", sysfile});
    ASSERT_TRUE(sane(r));
    EXPECT_EQ(r.code, 2) << r.err;
    Bytes arc = get_file(d / "arch.zrx");
    EXPECT_EQ(arc.size(), 18 + stored_size(3));
    EXPECT_EQ(entry_names(parse(arc)), std::vector<std::string>{"a.txt"});
}

// Runs as an unprivileged user: an archive that exists but cannot be read is
// refused rather than replaced; a file that cannot be opened ends the run.
TEST(ArchiveSafety, UnreadableFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set up files for another user";
    const uid_t nobody = 65534;
    TempDir d;
    fs::permissions(d.path, fs::perms::all);
    put_file(d / "a.txt", "aaa");
    put_file(d / "b.txt", "bbb");
    put_file(d / "WO.ZRX", arc_header() + arc_stored("x", "x"));
    ASSERT_EQ(chown((d / "WO.ZRX").c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod((d / "WO.ZRX").c_str(), 0200), 0);
    const Bytes before = get_file(d / "WO.ZRX");
    Result r = run(d.path, {"a0", "wo", "a.txt"}, as_user(nobody));
    if (r.code == 125) GTEST_SKIP() << "cannot change user";
    ASSERT_TRUE(sane(r));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(get_file(d / "WO.ZRX"), before);
    // The closing message names the archive and the system's reason.
    EXPECT_FALSE(lines_with(r.err, "WO.ZRX: Permission denied").empty()) << r.err;

    // Folders of files, some of them unreadable (seeded): the add stops at
    // the first unreadable one in the search's order, keeps the files
    // before it, and names it with the reason.
    std::mt19937 rng(4);
    for (int round = 0; round < 6; ++round) {
        TempDir f;
        fs::permissions(f.path, fs::perms::all);
        std::vector<std::string> names;
        std::vector<bool> readable;
        bool any_unreadable = false;
        for (int i = 0; i < 8; ++i) {
            std::string name = std::string(1, char('a' + i)) + ".txt";
            put_file(f / name, Bytes(size_t(rng() % 150000), char('a' + i)));
            bool ok = rng() % 3 != 0 && !(i == 7 && !any_unreadable);
            if (!ok) {
                ASSERT_EQ(chmod((f / name).c_str(), 0), 0);
            }
            any_unreadable |= !ok;
            names.push_back(name);
            readable.push_back(ok);
        }
        Result o = run(f.path, {"a0", "new", "*.txt"}, as_user(nobody));
        ASSERT_TRUE(sane(o));
        EXPECT_EQ(o.code, 2) << o.err;
        std::vector<std::string> kept;
        size_t first_bad = 0;
        while (readable[first_bad]) kept.push_back(names[first_bad++]);
        EXPECT_EQ(entry_names(parse(get_file(f / "new.zrx"))), kept) << o.err;
        EXPECT_FALSE(lines_with(o.err, names[first_bad] + ": Permission denied").empty()) << o.err;
    }
}

// A small disk: a tmpfs of 200 KiB when mounting works, else a file-size
// limit of the same size on the child.
struct SmallDisk {
    TempDir base;
    fs::path path;
    bool mounted = false;
    long limit = -1;
    explicit SmallDisk(bool tmpfs) : path(base / "disk") {
        fs::create_directory(path);
        if (tmpfs) mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=200k") == 0;
        else limit = 200 * 1024;
    }
    ~SmallDisk() {
        if (mounted) umount(path.c_str());
    }
};

class ArchiveDiskFull : public ::testing::TestWithParam<bool> {};

TEST_P(ArchiveDiskFull, OnlyCompleteEntriesStay) {
    SmallDisk disk(GetParam());
    if (GetParam() && !disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    TempDir src;
    put_file(src / "a.bin", noise_bytes(30000, 1));
    put_file(src / "b.bin", noise_bytes(60000, 2));
    put_file(src / "c.bin", noise_bytes(150000, 3));
    put_file(src / "d.bin", noise_bytes(190000, 4));
    put_file(src / "e.bin", noise_bytes(300000, 5));
    const RunOpts opts = size_limit(disk.limit);
    const std::string arch = (disk.path / "ARCH.ZRX").string();

    // A new archive: the entry that did not fit is cut off again.
    Result r = run(src.path, {"a", arch, "a.bin", "b.bin", "c.bin"}, opts);
    ASSERT_TRUE(sane(r));
    EXPECT_EQ(r.code, 3) << r.err;
    Bytes made = get_file(arch);
    EXPECT_EQ(made.size(), 18 + stored_size(30000) + stored_size(60000));
    EXPECT_EQ(entry_names(parse(made)), (std::vector<std::string>{"a.bin", "b.bin"}));
    EXPECT_EQ(run(src.path, {"t", arch}).code, 0);

    // An append that does not fit leaves the old archive as it was.
    fs::remove(arch);
    ASSERT_EQ(run(src.path, {"a", arch, "a.bin"}, opts).code, 0);
    const Bytes old = get_file(arch);
    RunOpts yes = opts;
    yes.keys = "y";
    Result app = run(src.path, {"a", arch, "d.bin"}, yes);
    ASSERT_TRUE(sane(app));
    EXPECT_EQ(app.code, 3) << app.err;
    EXPECT_EQ(get_file(arch), old);

    // Extracting onto the full disk. Written one after another, the files
    // before the one that does not fit come back whole.
    fs::remove(arch);
    ASSERT_EQ(run(src.path, {"a0", "big", "a.bin", "e.bin"}).code, 0);
    RunOpts one = opts;
    one.one_cpu = true;
    Result x = run(disk.path, {"x", (src / "BIG.ZRX").string()}, one);
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 3) << x.err;
    EXPECT_EQ(get_file(disk.path / "a.bin"), get_file(src / "a.bin"));
    EXPECT_FALSE(lines_with(x.err, "e.bin: ").empty()) << x.err;
    // Written at once, either may meet the full disk first: the run names
    // the one that did, the files behind it are removed, and what stays is
    // the start of its file.
    for (const char *n : {"a.bin", "e.bin"}) fs::remove(disk.path / n);
    Result par = run(disk.path, {"x", (src / "BIG.ZRX").string()}, opts);
    ASSERT_TRUE(sane(par));
    EXPECT_EQ(par.code, 3) << par.err;
    ASSERT_TRUE(fs::exists(disk.path / "a.bin")) << par.err;
    Bytes a = get_file(disk.path / "a.bin"), a_want = get_file(src / "a.bin");
    EXPECT_EQ(a, a_want.substr(0, a.size()));
    const std::string failed = a == a_want ? "e.bin" : "a.bin";
    EXPECT_FALSE(lines_with(par.err, failed + ": ").empty()) << par.err;
    if (a != a_want) {
        EXPECT_FALSE(fs::exists(disk.path / "e.bin")) << par.err;
    } else if (fs::exists(disk.path / "e.bin")) {
        Bytes e = get_file(disk.path / "e.bin"), e_want = get_file(src / "e.bin");
        EXPECT_EQ(e, e_want.substr(0, e.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Disk, ArchiveDiskFull, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Tmpfs" : "FileSizeLimit"; });

// Cut at any point, or with bytes changed anywhere, an archive makes no run
// crash, hang or write outside its folder.
TEST(ArchiveSafety, DamagedArchives) {
    TempDir src;
    put_file(src / "t.txt", text_bytes(70000, 1));
    put_file(src / "n.bin", noise_bytes(1000, 2));
    put_file(src / "z.txt", "");
    put_file(src / "s.txt", text_bytes(500, 3));
    ASSERT_EQ(run(src.path, {"a", "good"}).code, 0);
    const Bytes good = get_file(src / "good.zrx");
    std::vector<Entry> es = parse(good);
    ASSERT_EQ(es.size(), 5u);   // and the names table

    std::vector<size_t> entry_ends = {18};
    size_t at = 18;
    for (const Entry &e : es) {
        at += 22;
        for (uint16_t l : e.lengths) at += 3 + l;
        entry_ends.push_back(at);
    }
    std::vector<Bytes> inputs;
    std::vector<bool> whole;
    std::mt19937 rng(5);
    for (size_t cut : {size_t(0), size_t(10), size_t(17), size_t(30), size_t(18 + 22), size_t(18 + 23),
                       size_t(18 + 25 + 100), entry_ends[1] - 1, entry_ends[1] + 5, entry_ends[2],
                       entry_ends[3] + 22, good.size() - 1}) {
        inputs.push_back(good.substr(0, cut));
        whole.push_back(std::find(entry_ends.begin(), entry_ends.end(), cut) != entry_ends.end());
    }
    for (int i = 0; i < 40; ++i) {
        Bytes bad = good;
        int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Mostly in the records and block headers, where damage steers the walk.
            size_t pos = rng() % 2 ? entry_ends[rng() % 4] + rng() % 26 : 18 + rng() % (good.size() - 18);
            if (pos < bad.size()) bad[pos] = char(rng());
        }
        inputs.push_back(bad);
        whole.push_back(false);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        Sandbox s;
        put_file(s.archive, inputs[i]);
        auto outside = tree(s.root.path);
        for (const char *cmd : {"x", "t", "v"}) {
            Result r = run(s.work, {cmd, s.archive.string(), "*.*"});
            ASSERT_TRUE(sane(r)) << "input " << i << " " << cmd;
            EXPECT_TRUE(r.code == 0 || r.code == 3 || r.code == 5 || r.code == 6)
                << "input " << i << " " << cmd << " exit " << r.code;
            if (i < 12 && !whole[i]) {
                EXPECT_EQ(r.code, 5) << "cut input " << i << " " << cmd;
            }
        }
        // Only files in the work folder may have appeared.
        auto after = tree(s.root.path);
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind("work/", 0) == 0 ? after.erase(it) : std::next(it);
        EXPECT_TRUE(same_tree(after, outside)) << "input " << i;
        for (auto &e : fs::directory_iterator(s.work))
            EXPECT_TRUE(e.is_regular_file()) << e.path();
    }
}

} // namespace
