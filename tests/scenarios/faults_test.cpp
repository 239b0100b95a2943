// Faults from outside while the program runs: a file that fails, shrinks or
// grows while it is being added, an archive that is cut short, removed or
// fails while it is being read, and a disk that fills up. The changes are
// made at a chosen offset by a preloaded library (fault_shim.c), so they
// strike in the middle of a run, between two reads.
#include "spawn_run.h"

using namespace scen;

namespace {

// The fault library: a target of the test build, which passes its path.
const std::string &shim() {
    static const std::string path = ZORAX_FAULT_SHIM;
    return path;
}

struct Fault {
    const char *what;
    const char *action;   // ZF_DO
    int64_t at, len;      // ZF_AT, ZF_LEN
};

SpawnOpts with_fault(const Fault &f, const std::string &file, const fs::path &logs, const Bytes &keys = "") {
    SpawnOpts o;
    o.logs = logs;
    o.keys = keys;
    o.env = {"LD_PRELOAD=" + shim(), "ASAN_OPTIONS=exitcode=199:detect_leaks=0:verify_asan_link_order=0",
             "ZF_PATH=/" + file, std::string("ZF_DO=") + f.action, "ZF_AT=" + std::to_string(f.at),
             "ZF_LEN=" + std::to_string(f.len)};
    return o;
}

bool proper_prefix(const Bytes &part, const Bytes &whole) {
    return part.size() < whole.size() && whole.compare(0, part.size(), part) == 0;
}

// A file that cannot be read to its end is cut off the archive again, new or
// appended to, and the run ends with status 2; one that grows is stored as it
// was when it was opened, its record and blocks agreeing.
TEST(Faults, FileFailsOrChangesWhileAdded) {
    const Bytes a = noise_bytes(3000, 1), b = text_bytes(70000, 2), c = noise_bytes(100, 3);
    const Fault faults[] = {
        {"read error at its start", "eio", 0, 0},
        {"read error in its second piece", "eio", 65400, 0},
        {"shrinks while read", "truncate", 65400, 1000},
        {"grows while read", "grow", 65400, 5000},
    };
    const Bytes old = arc_header() + arc_stored("OLD.TXT", "old");
    for (const Fault &f : faults) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (append ? ", appending" : ", new archive"));
            TempDir d, logs;
            put_file(d / "a.bin", a);
            put_file(d / "b.bin", b);
            put_file(d / "c.bin", c);
            for (const char *n : {"a.bin", "b.bin", "c.bin"}) set_mtime(d / n, 2024, 5, 6, 7, 8, 10);
            if (append) put_file(d / "ARCH.ZRX", old);
            Result r = spawn_run(d.path, {"a", "ARCH", "a.bin", "b.bin", "c.bin"},
                                 with_fault(f, "b.bin", logs.path, append ? "y" : ""));
            ASSERT_TRUE(sane(r));
            const Bytes before = append ? old : arc_header();
            const Bytes made = get_file(d / "ARCH.ZRX");
            if (std::string(f.action) == "grow") {
                EXPECT_EQ(r.code, 0) << r.err;
                EXPECT_EQ(get_file(d / "b.bin").size(), b.size() + 5000) << "the file did not grow";
                std::vector<Entry> es = parse(made, 0);
                ASSERT_EQ(es.size(), append ? 5u : 4u);   // and the names table
                EXPECT_EQ(es.back().name, TABLE);
                EXPECT_EQ(es[append ? 2 : 1].size, b.size());
                TempDir out;
                Result x = run(out.path, {"x", (d / "ARCH.ZRX").string()});
                EXPECT_EQ(x.code, 0) << x.err;
                EXPECT_EQ(get_file(out / "b.bin"), b);
                EXPECT_EQ(run(out.path, {"t", (d / "ARCH.ZRX").string()}).code, 0);
                continue;
            }
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find("Error(02): Cannot open file."), Bytes::npos) << r.err;
            EXPECT_FALSE(lines_with(r.err, "Compressing b.bin").empty()) << r.err;
            // Only the complete entry before it; nothing of b.bin or c.bin.
            EXPECT_EQ(made, before + arc_stored("a.bin", a));
        }
    }
}

// The archive cut short, removed or failing while extract, test and view
// read it: a cut is damage (5) and the file being written stays as far as it
// got; a removed name changes nothing for the open file; a read error is
// status 2. Nothing appears outside the folder extract works in. The fault
// strikes the first read that takes in its offset, as a bad part of a disk
// would, so a reader that reads ahead meets it early; a.txt lies beyond the
// signature search's first 20000 bytes, which every reader reads at once.
TEST(Faults, ArchiveChangesWhileRead) {
    const Bytes a = text_bytes(30000, 1), b = noise_bytes(70000, 2), c = text_bytes(100, 3);
    const Bytes arc = arc_header() + arc_stored("a.txt", a) + arc_stored("b.bin", b) + arc_stored("c.txt", c);
    const int64_t b_block1 = int64_t(18 + stored_size(a.size()) + 22), b_block2 = b_block1 + 3 + 65400;
    struct Row {
        Fault fault;
        int status;        // of extract, test and view alike
    };
    const Row rows[] = {
        {{"cut inside b.bin's second block", "truncate", b_block1, b_block2 + 10}, 5},
        {{"removed", "unlink", b_block1, 0}, 0},
        {{"read error", "eio", b_block1, 0}, 2},
    };
    for (const Row &row : rows) {
        for (const char *cmd : {"x", "t", "v"}) {
            SCOPED_TRACE(std::string(row.fault.what) + ", " + cmd);
            TempDir root, logs;
            const fs::path work = root / "work";
            fs::create_directory(work);
            put_file(root / "ARC.ZRX", arc);
            SpawnOpts o = with_fault(row.fault, "ARC.ZRX", logs.path);
            o.env.push_back("ZF_REACH=1");
            Result r = spawn_run(work, {cmd, "../ARC.ZRX"}, o);
            ASSERT_TRUE(sane(r));
            EXPECT_EQ(r.code, row.status) << r.err;
            std::map<std::string, Bytes> got = tree(root.path);
            // The fault struck.
            const bool cut = std::string(row.fault.action) == "truncate";
            if (row.status == 0) {
                EXPECT_FALSE(got.count("ARC.ZRX")) << "the archive was not removed";
            } else {
                EXPECT_EQ(get_file(root / "ARC.ZRX").size(), cut ? size_t(row.fault.len) : arc.size());
            }
            got.erase("ARC.ZRX");
            got.erase("work");
            if (std::string(cmd) != "x") {
                EXPECT_TRUE(got.empty());
                continue;
            }
            EXPECT_EQ(got["work/a.txt"], a);
            if (row.status == 0) {
                EXPECT_TRUE(same_tree(got, {{"work/a.txt", a}, {"work/b.bin", b}, {"work/c.txt", c}}));
                continue;
            }
            // The file being written when the archive failed stays, cut short.
            if (cut) {
                EXPECT_EQ(got["work/b.bin"], b.substr(0, 65400));
            } else if (got.count("work/b.bin")) {
                EXPECT_TRUE(proper_prefix(got["work/b.bin"], b));
            }
            got.erase("work/a.txt");
            got.erase("work/b.bin");
            EXPECT_TRUE(got.empty()) << got.begin()->first;
        }
    }
}

// A full disk (here a file-size limit): status 3 with its message. Add keeps
// only the complete entries; extract keeps the files before and the one it was
// writing, cut where the disk ran out.
TEST(Faults, FullDiskMessageAndWhatStays) {
    TempDir src, out, dst;
    const Bytes a = noise_bytes(30000, 1), e = noise_bytes(300000, 2);
    put_file(src / "a.bin", a);
    put_file(src / "e.bin", e);
    for (const char *n : {"a.bin", "e.bin"}) set_mtime(src / n, 2024, 5, 6, 7, 8, 10);
    const long limit = 200 * 1024;

    Result add = run(src.path, {"a0", (out / "ARCH.ZRX").string(), "a.bin", "e.bin"}, size_limit(limit));
    ASSERT_TRUE(sane(add));
    EXPECT_EQ(add.code, 3) << add.err;
    EXPECT_NE(add.err.find("Error(03): Cannot create file."), Bytes::npos) << add.err;
    EXPECT_EQ(get_file(out / "ARCH.ZRX"), arc_header() + arc_stored("a.bin", a));

    ASSERT_EQ(run(src.path, {"a0", (out / "ALL.ZRX").string(), "a.bin", "e.bin"}).code, 0);
    Result x = run(dst.path, {"x", (out / "ALL.ZRX").string()}, size_limit(limit));
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 3) << x.err;
    EXPECT_NE(x.err.find("Error(03): Cannot create file."), Bytes::npos) << x.err;
    EXPECT_EQ(get_file(dst / "a.bin"), a);
    const Bytes part = get_file(dst / "e.bin");
    EXPECT_TRUE(proper_prefix(part, e)) << part.size();
    EXPECT_GE(part.size(), 3u * 65400) << "the blocks that fitted are kept";
}

} // namespace
