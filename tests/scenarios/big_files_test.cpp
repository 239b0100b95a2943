// Files longer than a record's 32-bit size: stored as entries of under
// 4 GiB each and joined again through the names table. One real file just
// over 4 GiB (sparse, with noise at seeded offsets, across the part boundary
// and across 4 GiB) goes the whole way; the cases of many parts, selection
// and damage run on the tests' build of the program that cuts every file
// longer than three pieces (zorax_small_parts), whose archives the program
// itself reads.
#include "archive_fixture.h"
#include "../required.h"

#include <sys/statvfs.h>

#include <set>

namespace scen {
namespace {

constexpr uint64_t PART = 65400ull * 65672;   // 4,294,948,800: the largest multiple of the piece below 4 GiB
constexpr uint64_t SMALL_PART = 65400 * 3;     // zorax_small_parts

RunOpts slow() {
    RunOpts o;
    o.timeout_ms = 600000;
    return o;
}
RunOpts small_parts() {
    RunOpts o;
    o.exe = ZORAX_SMALL_PARTS_EXE;
    return o;
}

// Where each entry of an archive file starts, read record by record and
// block header by block header (an archive of gigabytes is never loaded).
struct Stored {
    std::string name;
    uint32_t size;
    uint64_t at;   // its record
};
std::vector<Stored> stored_entries(const fs::path &archive) {
    std::vector<Stored> out;
    std::ifstream f(archive, std::ios::binary);
    auto read_at = [&](uint64_t at, char *p, size_t n) {
        f.seekg(std::streamoff(at));
        return bool(f.read(p, std::streamsize(n)));
    };
    uint64_t at = 18;
    char r[22];
    while (read_at(at, r, 22)) {
        Stored s{std::string(r, strnlen(r, 13)), 0, at};
        for (int i = 0; i < 4; ++i) s.size |= uint32_t(uint8_t(r[14 + i])) << (8 * i);
        at += 22;
        for (uint64_t b = s.size / 65400 + 1; b; --b) {
            char h[3];
            if (!read_at(at, h, 3)) return out;
            at += 3 + (uint8_t(h[1]) | uint8_t(h[2]) << 8);
        }
        out.push_back(s);
    }
    return out;
}

bool enough_room(const fs::path &dir, uint64_t bytes) {
    struct statvfs st;
    return statvfs(dir.c_str(), &st) == 0 && uint64_t(st.f_bavail) * st.f_frsize >= bytes;
}

int64_t mtime_ns(const fs::path &p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The real part size. The file is sparse; x writes every byte of it.
TEST(BigFiles, OverFourGibibytesComeBackWhole) {
    TempDir src, hold, out;
    const uint64_t size = (uint64_t(1) << 32) + 2 * 65400 + 123;
    if (!enough_room(out.path, size + size / 4)) ZORAX_SKIP_OR_FAIL("needs 5.5 GB free in " << out.str());
    const fs::path big = src / "big.bin";
    {
        std::mt19937_64 rng(22);
        std::vector<uint64_t> at = {0, PART - 3000, (uint64_t(1) << 32) - 2500, size - 4000};
        for (int i = 0; i < 3; ++i) at.push_back(rng() % (size - 10000));
        std::fstream f(big, std::ios::binary | std::ios::out | std::ios::trunc);
        ASSERT_TRUE(f);
        f.close();
        fs::resize_file(big, size);
        f.open(big, std::ios::binary | std::ios::in | std::ios::out);
        for (size_t i = 0; i < at.size(); ++i) {
            Bytes noise = noise_bytes(std::min<uint64_t>(6000, size - at[i]), int(i) + 1);
            f.seekp(std::streamoff(at[i]));
            f.write(noise.data(), std::streamsize(noise.size()));
        }
    }
    ASSERT_EQ(chmod(big.c_str(), 0640), 0);
    struct timespec ts[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), ts, 0), 0);

    const fs::path arc = hold / "B.ZRX";
    Result a = run(src.path, {"a", arc.string(), "big.bin"}, slow());
    ASSERT_TRUE(sane(a));
    ASSERT_EQ(a.code, 0) << a.err;
    // Two entries under aliases, none under the file's own name, then the table.
    std::vector<Stored> es = stored_entries(arc);
    ASSERT_EQ(es.size(), 3u);
    EXPECT_EQ(es[0].name, "big~1.bin");
    EXPECT_EQ(es[0].size, PART);
    EXPECT_EQ(es[1].name, "big~2.bin");
    EXPECT_EQ(es[1].size, size - PART);
    EXPECT_EQ(es[2].name, TABLE);

    // One row for the file, its whole length in the columns and the totals.
    Result v = run(hold.path, {"v", "B.ZRX"});
    EXPECT_EQ(v.code, 0) << v.err;
    std::vector<std::string> rows = view_rows(v.err);
    ASSERT_EQ(rows.size(), 2u) << v.err;
    EXPECT_NE(rows[0].find("big.bin \xB3 " + thousands(size) + " \xB3"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("1      files \xB3 " + thousands(size) + " \xB3"), std::string::npos) << rows[1];
    Result l = run(hold.path, {"l", "B.ZRX"}, slow());
    EXPECT_EQ(l.out, "big.bin\n");
    Result t = run(hold.path, {"t", "B.ZRX"}, slow());
    EXPECT_EQ(t.code, 0) << t.err;
    EXPECT_EQ(lines_with(t.err, "Checked  ").size(), 1u) << t.err;

    Result x = run(out.path, {"x", arc.string()}, slow());
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(std::system(("cmp '" + big.string() + "' '" + (out / "big.bin").string() + "'").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat((out / "big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(mtime_ns(out / "big.bin"), mtime_ns(big));
    fs::remove(out / "big.bin");

    // A changed byte in the second entry: t ends with 5 and names it.
    std::fstream f(arc, std::ios::binary | std::ios::in | std::ios::out);
    const std::streamoff at = std::streamoff(es[1].at + 22 + 3 + 10);
    char c;
    f.seekg(at);
    f.get(c);
    f.seekp(at);
    f.put(char(c ^ 0x40));
    f.close();
    Result bad = run(hold.path, {"t", "B.ZRX"}, slow());
    EXPECT_EQ(bad.code, 5) << bad.err;
    EXPECT_TRUE(bad.err.find("big~2.bin: ") != Bytes::npos || bad.err.find("big.bin: ") != Bytes::npos) << bad.err;
}

// Files of up to four entries, stored and packed: they come back whole, one
// row and one name each; their checksums are those of the files stored
// whole (the pieces run on across the entries); the path or the first
// record's name selects the whole file, another record's name nothing.
TEST(BigFiles, EntriesOfAFileAreOneFile) {
    TempDir src, hold;
    const std::map<std::string, Bytes> files = {
        {"a.bin", noise_bytes(700000, 1)},                   // four entries, the last shorter
        {"exact.dat", noise_bytes(2 * SMALL_PART, 2)},       // two whole ones: the file's empty last piece closes the last
        {"long name.text", text_bytes(SMALL_PART + 1, 3)},   // two, the last of one byte
        {"text.txt", text_bytes(250000, 4)},
        {"tiny.txt", "small enough"},
    };
    for (auto &[n, d] : files) put_file(src / n, d);
    std::vector<std::string> names;
    for (auto &[n, d] : files) names.push_back(n);
    for (const char *cmd : {"a0", "a"}) {
        SCOPED_TRACE(cmd);
        std::vector<std::string> args = {cmd, (hold / "P.ZRX").string()};
        args.insert(args.end(), names.begin(), names.end());
        fs::remove(hold / "P.ZRX");
        ASSERT_EQ(run(src.path, args, small_parts()).code, 0);
        args[1] = (hold / "W.ZRX").string();
        fs::remove(hold / "W.ZRX");
        ASSERT_EQ(run(src.path, args).code, 0);
        const Bytes parted = get_file(hold / "P.ZRX");

        std::vector<Entry> es = files_of(parse(parted));
        std::set<std::string> seen;
        for (const Entry &e : es) {
            std::string up = e.name;
            for (char &ch : up) ch = char(toupper(uint8_t(ch)));
            EXPECT_TRUE(seen.insert(up).second) << e.name;
            EXPECT_LE(e.size, SMALL_PART) << e.name;
        }
        EXPECT_EQ(es.size(), 4u + 2 + 2 + 2 + 1);
        EXPECT_EQ(seen.count("A.BIN"), 0u);   // no entry holds a part under the file's own name
        std::map<std::string, uint64_t> whole_sum;
        for (const TableItem &it : table_items(get_file(hold / "W.ZRX"))) whole_sum[it.path] = it.sum();
        std::map<std::string, uint64_t> next;   // where each file's next part starts
        for (const TableItem &it : table_items(parted)) {
            EXPECT_EQ(it.sum(), whole_sum[it.path]) << it.path;
            EXPECT_EQ(it.kind, files.at(it.path).size() > SMALL_PART ? 3 : 1) << it.path;
            EXPECT_EQ(it.part_at(), next[it.path]) << it.path;
            next[it.path] += SMALL_PART;
        }

        TempDir out;
        Result x = run(out.path, {"x", (hold / "P.ZRX").string()});
        EXPECT_TRUE(sane(x));
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_TRUE(same_tree(tree(out.path), tree(src.path)));
        Result t = run(hold.path, {"t", "P.ZRX"});
        EXPECT_EQ(t.code, 0) << t.err;
        EXPECT_EQ(lines_with(t.err, "Checked  ").size(), files.size()) << t.err;
        Result l = run(hold.path, {"l", "P.ZRX"});
        EXPECT_EQ(l.out, "a.bin\nexact.dat\nlong name.text\ntext.txt\ntiny.txt\n");
        Result v = run(hold.path, {"v", "P.ZRX"});
        std::vector<std::string> rows = view_rows(v.err);
        ASSERT_EQ(rows.size(), files.size() + 1) << v.err;
        uint64_t total = 0;
        size_t r = 0;
        for (auto &[n, d] : files) {
            if (n.size() <= 12) {
                EXPECT_NE(rows[r].find(n + " \xB3"), std::string::npos) << rows[r];
            }
            EXPECT_NE(rows[r].find(" " + thousands(d.size()) + " \xB3"), std::string::npos) << rows[r];
            total += d.size();
            ++r;
        }
        EXPECT_NE(rows[r].find("5      files \xB3 " + std::string(13 - thousands(total).size(), ' ') + thousands(total)),
                  std::string::npos) << rows[r];
    }

    // Selection: by the path, by the first record's name, not by another's.
    std::vector<std::string> parts;   // the records of a.bin, in order
    for (const Entry &e : files_of(parse(get_file(hold / "P.ZRX"))))
        if (e.name.rfind("a~", 0) == 0) parts.push_back(e.name);
    ASSERT_EQ(parts.size(), 4u);
    for (const std::string &pat : {std::string("a.bin"), parts[0], std::string("*.bin")}) {
        TempDir out;
        Result x = run(out.path, {"x", (hold / "P.ZRX").string(), pat});
        EXPECT_EQ(x.code, 0) << pat << x.err;
        EXPECT_TRUE(same_tree(tree(out.path), {{"a.bin", files.at("a.bin")}})) << pat;
    }
    TempDir out;
    Result x = run(out.path, {"x", (hold / "P.ZRX").string(), parts[1]});
    EXPECT_EQ(x.code, 6) << x.err;
    EXPECT_FALSE(lines_with(x.err, "Not found   " + parts[1]).empty()) << x.err;
    EXPECT_TRUE(tree(out.path).empty());

    // An append by the program keeps the parted file joined.
    put_file(src / "later.txt", "appended");
    ASSERT_EQ(run(src.path, {"-y", "a", (hold / "P.ZRX").string(), "later.txt"}).code, 0);
    TempDir again;
    Result y = run(again.path, {"x", (hold / "P.ZRX").string()});
    EXPECT_EQ(y.code, 0) << y.err;
    EXPECT_EQ(get_file(again / "a.bin"), files.at("a.bin"));
    EXPECT_EQ(get_file(again / "later.txt"), "appended");
}

// A file of four stored entries (then one more file) damaged in the ways a
// part can be: every reader ends with 5 and names the file, and x leaves an
// existing file of its name as it was.
TEST(BigFiles, AMissingOrDamagedPartEndsWithFive) {
    TempDir src, hold;
    const Bytes data = noise_bytes(700000, 7);
    put_file(src / "a.bin", data);
    put_file(src / "z.txt", "behind it");
    ASSERT_EQ(run(src.path, {"a0", (hold / "G.ZRX").string(), "a.bin", "z.txt"}, small_parts()).code, 0);
    const Bytes good = get_file(hold / "G.ZRX");
    std::vector<Entry> es = parse(good);
    ASSERT_EQ(es.size(), 6u);
    std::vector<size_t> at = {18};   // each entry's record
    for (const Entry &e : es) {
        size_t n = 22;
        for (uint16_t k : e.lengths) n += 3 + k;
        at.push_back(at.back() + n);
    }
    auto renamed = [&](int k, const char *name) {
        Bytes b = good;
        b.replace(at[size_t(k)], 13, Bytes(name).append(13 - strlen(name), '\0'));
        return b;
    };
    Bytes swapped = good;   // the second and third entries change places (they are of one length)
    swapped.replace(at[1], at[3] - at[1], good.substr(at[2], at[3] - at[2]) + good.substr(at[1], at[2] - at[1]));
    Bytes flipped = good;
    flipped[at[2] + 22 + 3 + 500] ^= 0x01;
    struct Case {
        const char *what;
        Bytes archive;
        std::string line;   // what t and x say
        bool view;          // v sees it too (it reads no data)
    };
    const std::string sum_line = "a.bin: its data differ from its checksum.";
    const std::vector<Case> cases = {
        {"a changed byte in its third entry", flipped, sum_line, false},
        {"its second entry renamed", renamed(1, "a~9.bin"), "a.bin: its part from byte 196,200 on is missing.", true},
        {"its second and third entries swapped", swapped, "a.bin: its part from byte 196,200 on is missing.", true},
        {"its first entry renamed", renamed(0, "other.bin"), "a.bin: its part from byte 0 on is missing.", true},
        {"its last entry renamed", renamed(3, "a~9.bin"), "a.bin: its part from byte 588,600 on is missing.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put_file(hold / "D.ZRX", c.archive);
        Result t = run(hold.path, {"t", "D.ZRX"});
        EXPECT_TRUE(sane(t));
        EXPECT_EQ(t.code, 5) << t.err;
        EXPECT_FALSE(lines_with(t.err, c.line).empty()) << t.err;
        Result v = run(hold.path, {"v", "D.ZRX"});
        EXPECT_EQ(v.code, c.view ? 5 : 0) << v.err;
        if (c.view) {
            EXPECT_FALSE(lines_with(v.err, c.line).empty()) << v.err;
        }
        Result l = run(hold.path, {"l", "D.ZRX"});
        EXPECT_EQ(l.code, 5) << l.err;
        EXPECT_EQ(l.out.find("a.bin"), Bytes::npos);
        TempDir out;
        put_file(out / "a.bin", "the old file");
        Result x = run(out.path, {"x", (hold / "D.ZRX").string()});
        EXPECT_TRUE(sane(x));
        EXPECT_EQ(x.code, 5) << x.err;
        EXPECT_FALSE(lines_with(x.err, c.line).empty()) << x.err;
        EXPECT_EQ(get_file(out / "a.bin"), "the old file");
    }
}

} // namespace
} // namespace scen
