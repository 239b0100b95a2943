// The reading commands on archives built byte by byte: versions, method
// bytes, pattern selection, the view table's layout, empty archives and the
// errors for missing and foreign files.
#include "archive_fixture.h"

#include <algorithm>
#include <random>

using namespace scen;

namespace {

// Code page 437 box rules as UTF-8, so expected tables read like the screen.
std::string box_utf8(const std::string &cp437) {
    static const std::map<unsigned char, const char *> glyphs = {
        {0xDA, "┌"}, {0xC2, "┬"}, {0xBF, "┐"}, {0xC3, "├"}, {0xC5, "┼"}, {0xB4, "┤"},
        {0xC0, "└"}, {0xC1, "┴"}, {0xD9, "┘"}, {0xC4, "─"}, {0xB3, "│"},
    };
    std::string out;
    for (unsigned char c : cp437) {
        auto it = glyphs.find(c);
        if (it != glyphs.end()) out += it->second;
        else out += char(c);
    }
    return out;
}

struct Runs {
    Result x, t, v;
};

// Runs extract, test and view on the archive bytes in fresh folders.
Runs all_three(const Bytes &archive, const std::vector<std::string> &pats = {}) {
    TempDir d, out;
    put_file(d / "T.ZRX", archive);
    std::vector<std::string> args = {"", (d / "T.ZRX").string()};
    args.insert(args.end(), pats.begin(), pats.end());
    Runs r;
    args[0] = "x";
    r.x = run(out.path, args);
    args[0] = "t";
    r.t = run(out.path, args);
    args[0] = "v";
    r.v = run(out.path, args);
    EXPECT_TRUE(sane(r.x));
    EXPECT_TRUE(sane(r.t));
    EXPECT_TRUE(sane(r.v));
    return r;
}

TEST(ArchiveReading, Versions) {
    struct { uint16_t version; int code; const char *shown; } rows[] = {
        {0, 0, " 0.00 "}, {250, 0, " 2.50 "}, {251, 0, " 2.51 "}, {299, 0, " 2.99 "},
        {300, 5, nullptr}, {65535, 5, nullptr},
    };
    for (auto &row : rows) {
        Runs r = all_three(arc_header(row.version) + arc_stored("A.TXT", "abc"));
        std::string label = "version " + std::to_string(row.version);
        EXPECT_EQ(r.x.code, row.code) << label << r.x.err;
        EXPECT_EQ(r.t.code, row.code) << label << r.t.err;
        EXPECT_EQ(r.v.code, row.code) << label << r.v.err;
        if (row.shown) {
            std::vector<std::string> rows_seen = lines_with(r.v.err, "\xB3        A.TXT");
            ASSERT_EQ(rows_seen.size(), 1u) << label << r.v.err;
            EXPECT_EQ(rows_seen[0].substr(rows_seen[0].size() - 7), std::string(row.shown) + "\xB3");
        } else {
            // Nothing is listed or extracted from a refused archive.
            EXPECT_TRUE(lines_with(r.v.err, "\xDA").empty()) << r.v.err;
            EXPECT_TRUE(lines_with(r.x.err, "Decompress").empty()) << r.x.err;
        }
    }
    // The test command reports the stub before it reads the header.
    Runs r = all_three(Bytes(200, 'M') + arc_header(300) + arc_stored("A.TXT", "abc"));
    EXPECT_EQ(r.t.code, 5);
    EXPECT_EQ(lines_with(r.t.err, "Check"), std::vector<std::string>{"Checked  <ZORAX SFX>  OK"});
}

// A method byte of 2 is damage in a file being decoded; in a file passed over
// it only ends the skip, the group being taken for the next record. The view
// counts the blocks of each file it lists: one without its block is damage.
TEST(ArchiveReading, MethodTwoInSelectedAndSkippedFiles) {
    // SKIP.BIN's block has method 2. Read as records, its 88 bytes make four
    // records of 22 bytes whose chains end at once (their next byte is not a
    // method), so the walk lands exactly on A.TXT.
    Bytes bad = arc_record("SKIP.BIN", 85) + arc_block(0, Bytes(85, '\xFF'));
    bad[22] = 2;
    const Bytes archive = arc_header() + bad + arc_stored("A.TXT", "alpha");
    struct { std::vector<std::string> pats; int code; } rows[] = {
        {{"A.TXT"}, 0},
        {{"SKIP.BIN"}, 5},
        {{"SKIP.BIN", "A.TXT"}, 5},
    };
    for (auto &row : rows) {
        Runs r = all_three(archive, row.pats);
        EXPECT_EQ(r.x.code, row.code) << row.pats[0] << r.x.err;
        EXPECT_EQ(r.t.code, row.code) << row.pats[0] << r.t.err;
        EXPECT_EQ(r.v.code, row.code) << row.pats[0] << r.v.err;
    }
    TempDir d, out;
    put_file(d / "T.ZRX", archive);
    Result x = run(out.path, {"x", (d / "T.ZRX").string(), "a.txt"});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(same_tree(tree(out.path), {{"A.TXT", "alpha"}}));
    // Damage inside a later block of a selected file.
    Bytes two = arc_stored("B.BIN", Bytes(65401, 'b'));
    two[22 + 3 + 65400] = 2;
    Runs late = all_three(arc_header() + two);
    EXPECT_EQ(late.x.code, 5);
    EXPECT_EQ(late.t.code, 5);
}

// Which stored names each pattern list selects (view rows and extracted files).
TEST(ArchiveReading, PatternSelection) {
    const std::vector<std::string> names = {"README", "Makefile", "a.txt", "B.TXT", "notes.doc", "x.", ".hidden"};
    Bytes archive = arc_header();
    for (const std::string &n : names) archive += arc_stored(n, n);
    struct Row { std::vector<std::string> pats; std::vector<std::string> selected; };
    const Row rows[] = {
        {{}, names},   // the default *.*
        {{"*"}, names},
        {{"*."}, {"README", "Makefile", "x."}},
        {{"*.TXT"}, {"a.txt", "B.TXT"}},
        {{"*.TXT", "README"}, {"README", "a.txt", "B.TXT"}},
        {{"?.*"}, {"a.txt", "B.TXT", "x."}},   // the '?' of .hidden takes its point
        {{"M*.*", "n*.d?c"}, {"Makefile", "notes.doc"}},
        {{"*.H*"}, {".hidden"}},
        {{"SUB/A.TXT", "C:A.TXT"}, {}},
    };
    for (const Row &row : rows) {
        TempDir d, out;
        put_file(d / "P.ZRX", archive);
        std::vector<std::string> args = {"x", (d / "P.ZRX").string()};
        args.insert(args.end(), row.pats.begin(), row.pats.end());
        Result x = run(out.path, args);
        ASSERT_TRUE(sane(x));
        std::string label = row.pats.empty() ? "(default)" : row.pats[0];
        EXPECT_EQ(x.code, row.selected.empty() ? 6 : 0) << label << x.err;
        std::map<std::string, Bytes> want;
        for (const std::string &n : row.selected) want[n] = n;
        EXPECT_TRUE(same_tree(tree(out.path), want)) << label;

        args[0] = "v";
        Result v = run(out.path, args);
        std::vector<std::string> listed;
        for (const std::string &l : view_rows(v.err)) {
            std::string cell = l.substr(1, 14);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            listed.push_back(cell);
        }
        ASSERT_FALSE(listed.empty()) << v.err;
        listed.pop_back();   // the totals row
        EXPECT_EQ(listed, row.selected) << label;
    }
    // The heading shows the patterns as typed, separated by blanks, and the
    // archive under the name of the file found.
    TempDir d;
    put_file(d / "P.ZRX", archive);
    Result v = run(d.path, {"v", "p", "*.txt", "readme"});
    EXPECT_EQ(screen_lines(v.err)[1], "Displaying *.txt readme in P.ZRX");
}

// The listing of a self-extracting archive with a 12553-byte stub holding
// README.TXT (12345 bytes packed to 5678) and DATA.BIN (65400 stored).
TEST(ArchiveReading, ViewTableLayout) {
    Bytes archive = Bytes(12553, 'S') + arc_header() +
                    arc_record("README.TXT", 12345, 32, dos_date(1999, 3, 15), dos_time(14, 30, 20)) +
                    arc_block(1, Bytes(5678, '\x55')) +
                    arc_record("DATA.BIN", 65400, 32, dos_date(2000, 1, 1), dos_time(9, 5, 0)) +
                    arc_block(0, Bytes(65400, 'd')) + arc_block(0, "");
    TempDir d;
    put_file(d / "EX.EXE", archive);
    Result v = run(d.path, {"v", "ex.exe"});
    ASSERT_TRUE(sane(v));
    EXPECT_EQ(v.code, 0) << v.err;
    std::vector<std::string> lines = screen_lines(v.err);
    ASSERT_GE(lines.size(), 13u) << v.err;
    EXPECT_EQ(lines[1], "Displaying *.* in EX.EXE");
    std::vector<std::string> table(lines.begin() + 3, lines.begin() + 12);
    for (std::string &l : table) l = box_utf8(l);
    const std::vector<std::string> want = {
        "┌──────────────┬───────────────┬───────────────┬─────┬────────┬────────┬──────┐",
        "│     Name     │      Size     │     Packed    │Ratio│  Date  │  Time  │ Ver. │",
        "├──────────────┼───────────────┼───────────────┼─────┼────────┼────────┼──────┤",
        "│  <ZORAX SFX> │        12,553 │        12,553 │ 100%│        │        │ 2.51 │",
        "│   README.TXT │        12,345 │         5,678 │  45%│15/03/99│14:30:20│ 2.51 │",
        "│     DATA.BIN │        65,400 │        65,400 │ 100%│01/01/00│09:05:00│ 2.51 │",
        "├──────────────┼───────────────┼───────────────┼─────┼────────┼────────┼──────┤",
        "│ 3      files │        90,298 │        83,631 │  92%│        │        │ 2.51 │",
        "└──────────────┴───────────────┴───────────────┴─────┴────────┴────────┴──────┘",
    };
    EXPECT_EQ(table, want);
    // Every line of the table is exactly 79 characters and a line end.
    const Bytes text = command_text(v.err);
    size_t at = text.find('\xDA');
    for (int row = 0; row < 9 && at != Bytes::npos; ++row) {
        size_t end = text.find("\r\n", at);
        EXPECT_EQ(end - at, 79u) << row;
        at = end + 2;
    }
}

// An archive cut inside an entry: the view keeps the cut file's row, with
// the payload bytes that are there, closes the table and then reports the
// damage (status 5). A cut inside the record itself leaves no name to show.
TEST(ArchiveReading, ViewOfACutArchiveKeepsTheCutFilesRow) {
    const Bytes whole = arc_header() + arc_stored("A.TXT", Bytes(100, 'a')) + arc_stored("B.TXT", Bytes(1000, 'b'));
    const size_t b_record = 18 + 22 + 3 + 100, b_payload = b_record + 22 + 3;
    std::vector<size_t> cuts = {b_record + 10, b_record + 22, b_record + 23, b_record + 24, b_payload,
                                b_payload + 1, whole.size() - 1};
    std::mt19937 rng(35);
    for (int i = 0; i < 6; ++i) cuts.push_back(b_payload + 1 + rng() % 998);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TempDir d;
        put_file(d / "C.ZRX", whole.substr(0, cut));
        Result v = run(d.path, {"v", "c"});
        ASSERT_TRUE(sane(v));
        EXPECT_EQ(v.code, 5) << v.err;
        std::vector<std::string> rows = view_rows(v.err);
        const bool named = cut >= b_record + 22;
        ASSERT_EQ(rows.size(), named ? 3u : 2u) << v.err;
        const size_t there = cut > b_payload ? cut - b_payload : 0;
        if (named) {
            EXPECT_EQ(rows[1].substr(0, 16), "\xB3        B.TXT \xB3") << v.err;
            EXPECT_EQ(rows[1].substr(16, 15), " " + std::string(13 - 5, ' ') + "1,000 ");
            std::string packed = thousands(there);
            EXPECT_EQ(rows[1].substr(32, 15), " " + std::string(13 - packed.size(), ' ') + packed + " ");
        }
        std::string total = thousands(100 + there);
        EXPECT_EQ(rows.back().substr(32, 15), " " + std::string(13 - total.size(), ' ') + total + " ");
        // The table is closed before the damage is reported.
        std::vector<std::string> lines = screen_lines(v.err);
        auto bottom = std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("\xC0", 0) == 0; });
        ASSERT_NE(bottom, lines.end()) << v.err;
        auto error = std::find(lines.begin(), lines.end(), "Error(05): Unknown format or damaged file.");
        ASSERT_NE(error, lines.end()) << v.err;
        EXPECT_LT(bottom, error);
    }
}

TEST(ArchiveReading, Ratios) {
    // Ratio 100 for size 0, 1 below 1 %, capped at 100 above it.
    Bytes archive = arc_header() + arc_record("ZERO", 0) + arc_block(0, "") +
                    arc_record("TINY", 1000000) + arc_block(1, Bytes(100, 'x')) +
                    arc_record("BIG", 10) + arc_block(1, Bytes(50, 'x'));
    TempDir d;
    put_file(d / "R.ZRX", archive);
    Result v = run(d.path, {"v", "r", "*.*"});
    std::vector<std::string> rows = view_rows(v.err);
    ASSERT_EQ(rows.size(), 4u) << v.err;
    EXPECT_EQ(rows[0].substr(48, 5), " 100%");
    EXPECT_EQ(rows[1].substr(48, 5), "   1%");
    EXPECT_EQ(rows[2].substr(48, 5), " 100%");
    EXPECT_EQ(rows[3].substr(0, 48), "\xB3 3      files \xB3     1,000,010 \xB3           150 \xB3");
    EXPECT_EQ(rows[3].substr(48, 5), "   1%");
}

TEST(ArchiveReading, EmptyArchivesAndMissingFiles) {
    // A header-only archive: nothing found; the view still prints its table.
    Runs r = all_three(arc_header());
    EXPECT_EQ(r.x.code, 6);
    EXPECT_EQ(r.t.code, 6);
    EXPECT_EQ(r.v.code, 6);
    std::vector<std::string> rows = lines_with(r.v.err, "\xB3 0      files");
    ASSERT_EQ(rows.size(), 1u) << r.v.err;
    EXPECT_EQ(rows[0], "\xB3 0      files \xB3             0 \xB3             0 \xB3 100%\xB3        \xB3        \xB3 2.51 \xB3");
    EXPECT_FALSE(lines_with(r.v.err, "\xC0").empty());
    EXPECT_NE(r.v.err.find("Error(06): No files found."), Bytes::npos);

    // A pattern that selects nothing; with a stub row the view still has a row.
    Runs none = all_three(Bytes(300, 'M') + arc_header() + arc_stored("A.TXT", "a"), {"*.DOC"});
    EXPECT_EQ(none.x.code, 6);
    EXPECT_EQ(none.t.code, 6);
    EXPECT_EQ(none.v.code, 0);

    // A missing archive, and a file that is no archive.
    TempDir d;
    for (const char *cmd : {"x", "t", "v"}) {
        Result missing = run(d.path, {cmd, "nothere"});
        EXPECT_EQ(missing.code, 2) << cmd;
        EXPECT_NE(missing.err.find("Error(02): Cannot open file."), Bytes::npos);
    }
    Runs foreign = all_three("This is a plain text file, not an archive.\n");
    EXPECT_EQ(foreign.x.code, 5);
    EXPECT_EQ(foreign.t.code, 5);
    EXPECT_EQ(foreign.v.code, 5);
    // A signature straddling the 20000-byte window is not found.
    Runs far = all_three(Bytes(19986, 'M') + arc_header() + arc_stored("A.TXT", "a"));
    EXPECT_EQ(far.x.code, 5);
}

TEST(ArchiveReading, DuplicateNamesAndOverwrite) {
    // Both entries of one name are met in order; the later one wins on disk,
    // and an existing file is replaced without a question.
    Bytes archive = arc_header() + arc_stored("A.TXT", "first") + arc_stored("A.TXT", "second!");
    TempDir d, out;
    put_file(d / "D.ZRX", archive);
    put_file(out / "a.txt", "an older file");
    Result x = run(out.path, {"x", (d / "D.ZRX").string()});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(lines_with(x.err, "Decompressed").size(), 2u);
    EXPECT_TRUE(same_tree(tree(out.path), {{"a.txt", "second!"}}));
}

} // namespace
