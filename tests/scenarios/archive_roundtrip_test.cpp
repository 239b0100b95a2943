// End-to-end runs of the add, view, test and extract commands on small
// fixture folders: what goes into the archive, what comes back out, and the
// lines the commands leave on the screen.
#include "archive_fixture.h"

#include <random>
#include <set>

using namespace scen;

namespace {

// Percentage as the commands show it: value * 100 / size, 100 for size 0.
unsigned pct(uint64_t value, uint64_t size) { return size ? unsigned(value * 100 / size) : 100; }


// Pads the number to three columns, so 7 gives "(  7%)" and 100 gives "(100%)". The widest
// unsigned value has ten digits, which with the brackets, the percent sign and the NUL makes 14
// bytes and fits the buffer.
std::string fig(unsigned p) {
    char b[16];
    snprintf(b, sizeof b, "(%3u%%)", p);
    return b;
}

// Reads the stub from the build tree at run time, so the expected bytes follow whatever stub that
// build produced.
Bytes stub_image() { return get_file(fs::path(ZORAX_BINARY_DIR) / "src/sfx/stub.exe"); }

TEST(ArchiveRoundTrip, DocsAddViewTestExtract) {
    TempDir src, empty;
    // Text compresses and noise does not, which is why the methods expected below are 1 for a.txt
    // and 0 for b.txt.
    const Bytes a = text_bytes(3000), b = noise_bytes(100);
    put_file(src / "a.txt", a);
    put_file(src / "b.txt", b);
    // Lies in the folder but is not named in the run below, so it must stay out of the archive.
    put_file(src / "c.doc", "not wanted");
    // As the shell expands *.txt.
    Result add = run(src.path, {"a", "docs", "a.txt", "b.txt"});
    ASSERT_TRUE(sane(add));
    EXPECT_EQ(add.code, 0) << add.err;
    std::vector<Entry> es = parse(get_file(src / "docs.zrx"));
    // The run ends with its names table, stored.
    ASSERT_EQ(entry_names(es), (std::vector<std::string>{"a.txt", "b.txt", TABLE}));
    EXPECT_EQ(es[2].size, table_data_size({"a.txt", "b.txt"}));
    EXPECT_EQ(es[2].methods, std::vector<uint8_t>{0});
    EXPECT_EQ(es[0].methods, std::vector<uint8_t>{1});
    EXPECT_EQ(es[1].methods, std::vector<uint8_t>{0});

    std::vector<std::string> lines = screen_lines(add.err);
    // Has to be an ASSERT: the checks below index up to lines[7], and a shorter screen would read
    // past the end of the vector.
    ASSERT_GE(lines.size(), 8u) << add.err;
    EXPECT_EQ(lines[1], "Packing a.txt b.txt to docs.zrx");
    // The add command's figure counts the 3-byte block header, while view and extract further down
    // leave it out. For b.txt that is (100 + 3) * 100 / 100 = 103 here, but 100 on extraction.
    EXPECT_EQ(lines[3], "Compressed  a.txt        " + fig(pct(3 + es[0].lengths[0], 3000)));
    EXPECT_EQ(lines[4], "Compressed  b.txt        (103%)");
    EXPECT_EQ(lines[7], "Everything went O.k.");

    // The full path is needed because the next three runs work in another folder.
    const std::string arc = (src / "docs.zrx").string();
    Result v = run(empty.path, {"v", arc});
    ASSERT_TRUE(sane(v));
    EXPECT_EQ(v.code, 0) << v.err;
    // \xB3 is the vertical box line of the DOS code page. The space after it also ends the hex
    // escape, which would otherwise take in any hex digit that followed.
    std::vector<std::string> rows = lines_with(v.err, "\xB3        a.txt");
    ASSERT_EQ(rows.size(), 1u) << v.err;
    char want[128];
    snprintf(want, sizeof want, "\xB3        a.txt \xB3         3,000 \xB3 %13u \xB3 %3u%%\xB3", es[0].lengths[0],
             pct(es[0].lengths[0], 3000));
    // Compares the row just as far as the percentage, since this test does not fix the file's date
    // and time.
    EXPECT_EQ(rows[0].substr(0, strlen(want)), want);

    Result t = run(empty.path, {"t", arc});
    ASSERT_TRUE(sane(t));
    EXPECT_EQ(t.code, 0) << t.err;
    EXPECT_EQ(lines_with(t.err, "Check"),
              (std::vector<std::string>{"Checked  a.txt        OK", "Checked  b.txt        OK"}));

    Result x = run(empty.path, {"x", arc});
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(lines_with(x.err, "Decompress"),
              (std::vector<std::string>{"Decompressed  a.txt        " + fig(pct(es[0].lengths[0], 3000)),
                                        "Decompressed  b.txt        (100%)"}));
    // View and test ran in this same folder, so the tree compared here also holds whatever they
    // might have left behind.
    EXPECT_TRUE(same_tree(tree(empty.path), {{"a.txt", a}, {"b.txt", b}}));
}

TEST(ArchiveRoundTrip, EveryFileComesBackExtensionlessIncluded) {
    TempDir src, out;
    // A block holds at most 65400 bytes. The sizes cover no data at all, exactly one full block,
    // one byte more than a block, and exactly two full blocks.
    std::map<std::string, Bytes> files = {
        {"README", "read me\n"},
        {"Makefile", text_bytes(5000, 2)},
        {".profile", "hidden\n"},
        {"empty.txt", ""},
        {"full.bin", text_bytes(65400, 3)},
        {"odd.bin", noise_bytes(65401, 4)},
        {"two.bin", text_bytes(130800, 5)},
    };
    for (auto &[n, d] : files) put_file(src / n, d);
    // A name that is no DOS name is stored under an 8.3 alias, and comes
    // back under its own name from the names table.
    put_file(src / "Mixed.Case.Name", "x");
    files["Mixed.Case.Name"] = "x";
    for (const char *cmd : {"a", "a0"}) {
        // An archive left from the first round would make the second one ask whether to append.
        fs::remove(src / "all.zrx");
        // Without a pattern the whole folder is added, and all.zrx is being made in that folder.
        // The expected files do not include it, so the archive has to skip itself.
        Result add = run(src.path, {cmd, "all"});
        ASSERT_TRUE(sane(add));
        ASSERT_EQ(add.code, 0) << add.err;
        // Starts the second round with an empty folder, so files extracted in the first cannot
        // pass for its output.
        fs::remove_all(out.path);
        fs::create_directory(out.path);
        Result x = run(out.path, {"x", (src / "all.zrx").string()});
        ASSERT_TRUE(sane(x));
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_TRUE(same_tree(tree(out.path), files)) << cmd;
    }
}

// "*" and "*.*" select every file, with a point in its name or without, in
// add, extract, test and view alike; both give the same archive.
TEST(ArchiveRoundTrip, StarAndStarDotStarSelectEveryFile) {
    // A fixed seed with plain remainders, rather than a library distribution, gives the same names
    // on every platform.
    std::mt19937 rng(2026);
    const char alphabet[] = "abAB19_-";
    std::map<std::string, Bytes> files = {{"README", "r"}, {"A.TXT", "a"}, {"NOTES.DOC", "n"}};
    // Holds the names in upper case. The commands match names without regard to case, so "ab" and
    // "AB" may not both be among the files.
    std::set<std::string> folded;
    for (const auto &[n, d] : files) folded.insert(n);
    // Each name has 1 to 8 characters and, about half the time, a point and 1 to 3 more, so it is
    // within 8.3 form. A name already taken does not raise the count and is drawn again.
    while (files.size() < 40) {
        std::string n(1 + rng() % 8, ' ');
        for (char &c : n) c = alphabet[rng() % (sizeof alphabet - 1)];
        if (rng() % 2) {
            n += '.';
            for (uint32_t k = 1 + rng() % 3; k; --k) n += alphabet[rng() % (sizeof alphabet - 1)];
        }
        std::string key = n;
        for (char &c : key) c = char(toupper(uint8_t(c)));
        // The contents begin with the file's own name, so two files whose data got swapped would
        // be noticed.
        if (folded.insert(key).second) files[n] = Bytes(n + " " + std::to_string(rng()));
    }
    // The archives get their own folder; otherwise the one made for "*" would be among the files
    // found for "*.*" and the two could not be equal.
    TempDir src, arcs;
    for (const auto &[n, d] : files) put_file(src / n, d);
    // Looks for missing names and tolerates extra ones, because the parsed entries also include
    // the names table.
    auto holds_every_file = [&](const std::vector<std::string> &names) {
        std::set<std::string> got(names.begin(), names.end());
        for (const auto &[n, d] : files)
            if (!got.count(n)) return ::testing::AssertionFailure() << n << " missing";
        return ::testing::AssertionSuccess();
    };
    std::map<std::string, Bytes> made;
    for (const char *pat : {"*", "*.*"}) {
        SCOPED_TRACE(pat);
        // pat[1] is the closing NUL for "*" and a point for "*.*", giving star.zrx and dots.zrx.
        const fs::path arc = arcs / (std::string(pat[1] ? "dots" : "star") + ".zrx");
        Result a = run(src.path, {"a", arc.string(), pat});
        ASSERT_TRUE(sane(a));
        ASSERT_EQ(a.code, 0) << a.err;
        made[pat] = get_file(arc);
        EXPECT_TRUE(holds_every_file(entry_names(parse(made[pat]))));
        for (const char *sel : {"*", "*.*"}) {
            SCOPED_TRACE(sel);
            TempDir out;
            Result x = run(out.path, {"x", arc.string(), sel});
            ASSERT_TRUE(sane(x));
            EXPECT_EQ(x.code, 0) << x.err;
            std::map<std::string, Bytes> back = tree(out.path);
            // A file that did not come back reads as empty through operator[]. As none of the
            // fixtures is empty, that shows up as a difference.
            for (const auto &[n, d] : files) EXPECT_EQ(back[n], d) << n;
            Result t = run(out.path, {"t", arc.string(), sel});
            EXPECT_EQ(t.code, 0) << t.err;
            std::vector<std::string> checked;
            for (std::string l : lines_with(t.err, "Checked  ")) {
                // "Checked  " takes 9 characters and the name is padded to 12, so "README      "
                // is cut out here and trimmed to "README" on the next line.
                l = l.substr(9, 12);
                checked.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
            }
            EXPECT_TRUE(holds_every_file(checked));
            Result v = run(out.path, {"v", arc.string(), sel});
            EXPECT_EQ(v.code, 0) << v.err;
            std::vector<std::string> listed;
            for (const std::string &l : view_rows(v.err)) {
                // The first cell is a blank, the name right-aligned in 12 columns and another
                // blank, 14 characters after the box line. Here the padding to strip is mainly in
                // front.
                std::string cell = l.substr(1, 14);
                cell.erase(0, cell.find_first_not_of(' '));
                cell.erase(cell.find_last_not_of(' ') + 1);
                listed.push_back(cell);
            }
            EXPECT_TRUE(holds_every_file(listed));
        }
    }
    EXPECT_EQ(made["*"], made["*.*"]);   // one folder, one archive
}

TEST(ArchiveRoundTrip, StoredArchiveSizeAndRecords) {
    TempDir src;
    const std::vector<size_t> sizes = {0, 1, 65399, 65400, 65401, 130800};
    // Adds up the expected size from the 18-byte archive header, one stored entry per file and the
    // names table.
    uint64_t want = 18;
    for (size_t i = 0; i < sizes.size(); ++i) {
        fs::path p = src / ("f" + std::to_string(i) + ".bin");
        put_file(p, text_bytes(sizes[i], int(i)));
        // DOS times count in steps of two seconds, so the second must be even to come back
        // unchanged.
        set_mtime(p, 2001, 2, 3, 4, 5, 6);
        want += stored_size(sizes[i]);
    }
    want += table_size({"f0.bin", "f1.bin", "f2.bin", "f3.bin", "f4.bin", "f5.bin"});
    // Comes after the file is written and dated. Clearing the three write bits makes f1.bin
    // read-only, which the record shows as attribute 33: 32 for archive plus 1 for read-only.
    fs::permissions(src / "f1.bin", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    Result add = run(src.path, {"a0", "store"});
    ASSERT_TRUE(sane(add));
    ASSERT_EQ(add.code, 0) << add.err;
    Bytes arc = get_file(src / "store.zrx");
    EXPECT_EQ(arc.size(), want);
    std::vector<Entry> es = files_of(parse(arc));
    ASSERT_EQ(es.size(), sizes.size());
    for (size_t i = 0; i < es.size(); ++i) {
        const Entry &e = es[i];
        EXPECT_EQ(e.size, sizes[i]);
        EXPECT_EQ(e.attr, i == 1 ? 33 : 32) << e.name;
        EXPECT_EQ(e.date, dos_date(2001, 2, 3));
        EXPECT_EQ(e.time, dos_time(4, 5, 6));
        std::vector<uint16_t> lengths;
        // A file ends with a block shorter than 65400, even if that block is empty: 65401 gives
        // {65400, 1}, 65400 gives {65400, 0} and 0 gives {0}. The subtraction runs only while left
        // is at least 65400, so it cannot wrap.
        for (size_t left = sizes[i];; left -= 65400) {
            lengths.push_back(uint16_t(std::min<size_t>(left, 65400)));
            if (left < 65400) break;
        }
        EXPECT_EQ(e.lengths, lengths) << e.name;
        EXPECT_EQ(e.methods, std::vector<uint8_t>(lengths.size(), 0)) << e.name;
    }
    // The closing figures count block headers: a 1-byte file shows 400.
    std::vector<std::string> done = lines_with(add.err, "Compressed");
    ASSERT_EQ(done.size(), sizes.size());
    EXPECT_EQ(done[0], "Compressed  f0.bin       (100%)");
    EXPECT_EQ(done[1], "Compressed  f1.bin       (400%)");
    // Two blocks, the second one empty, add 6 header bytes: 65406 * 100 / 65400 rounds down to
    // 100.
    EXPECT_EQ(done[3], "Compressed  f3.bin       (100%)");
    // Progress lines are rewritten in place on a terminal; a stream of lines
    // gets each file's closing line alone.
    EXPECT_NE(add.out.find("\nCompressed  f5.bin       (100%)\n"), Bytes::npos) << add.out;
    EXPECT_EQ(add.out.find("Compressing"), Bytes::npos) << add.out;

    // The stored read-only attribute comes back; the dates too.
    TempDir out;
    // The names are typed in upper case to show that selection ignores case; the files must still
    // appear under their stored lower-case names.
    Result x = run(out.path, {"x", (src / "store.zrx").string(), "F1.BIN", "F4.BIN"});
    ASSERT_TRUE(sane(x));
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(names_in(out.path), (std::vector<std::string>{"f1.bin", "f4.bin"}));
    struct stat st;
    ASSERT_EQ(stat((out / "f1.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((out / "f4.bin").c_str(), &st), 0);
    // Checks the owner's write bit alone, since the umask may have taken the others away.
    EXPECT_NE(st.st_mode & 0200, 0u);
    struct tm tm;
    // st now describes f4.bin. A time zone shift changes neither the year of a February date nor
    // the seconds, so these two fields can be checked in UTC.
    gmtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2001);
    EXPECT_EQ(tm.tm_sec, 6);
    EXPECT_EQ(get_file(out / "f4.bin"), get_file(src / "f4.bin"));
}

TEST(ArchiveRoundTrip, MethodChosenPerPiece) {
    TempDir src, out;
    // The three parts line up with the block borders, so each block is purely text or purely noise
    // and its method can be told in advance.
    const Bytes data = text_bytes(65400, 1) + noise_bytes(65400, 2) + text_bytes(1000, 3);
    put_file(src / "mix.bin", data);
    struct { const char *cmd; std::vector<uint8_t> methods; } rows[] = {
        {"a", {1, 0, 1}}, {"a1", {1, 0, 1}}, {"add", {1, 0, 1}}, {"a0", {0, 0, 0}},
    };
    for (auto &row : rows) {
        fs::remove(src / "m.zrx");
        Result add = run(src.path, {row.cmd, "m", "mix.bin"});
        ASSERT_TRUE(sane(add));
        ASSERT_EQ(add.code, 0) << add.err;
        std::vector<Entry> es = files_of(parse(get_file(src / "m.zrx")));
        ASSERT_EQ(es.size(), 1u);
        EXPECT_EQ(es[0].methods, row.methods) << row.cmd;
        // The noise block keeps its full length, since it is stored as it is rather than in a
        // packed form that could be longer.
        EXPECT_EQ(es[0].lengths[1], 65400) << row.cmd;
        Result t = run(src.path, {"t", "m"});
        EXPECT_EQ(t.code, 0) << t.err;
        // The out folder is not emptied between rounds, so from the second one on this extracts
        // over an existing mix.bin, with no key supplied for a question.
        Result x = run(out.path, {"x", (src / "m.zrx").string()});
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_EQ(get_file(out / "mix.bin"), data) << row.cmd;
    }
}

// The append and overwrite prompts, answered by one key each. Without a
// terminal each question stays in the text with the key that answered it.
TEST(ArchiveRoundTrip, PromptsAndAnswers) {
    enum Kind { ARCHIVE, FOREIGN };
    enum Outcome { APPENDED, REPLACED, UNCHANGED };
    // prompts lists the expected questions in order, '1' for q1 and '2' for q2.
    struct Row { Kind kind; const char *keys; int code; Outcome outcome; const char *prompts; };
    // An existing archive brings the append question first, and declining it leads to the
    // overwrite question; any other file goes straight to the latter. Enter means yes to appending
    // but no to overwriting, and a key such as 'x' counts as yes to appending. So "ny" declines
    // the append, accepts the overwrite and shows "21".
    const Row rows[] = {
        {ARCHIVE, "y", 0, APPENDED, "2"},   {ARCHIVE, "\r", 0, APPENDED, "2"},
        {ARCHIVE, "x", 0, APPENDED, "2"},   {ARCHIVE, "ny", 0, REPLACED, "21"},
        {ARCHIVE, "NY", 0, REPLACED, "21"}, {ARCHIVE, "nn", 100, UNCHANGED, "21"},
        {ARCHIVE, "n\r", 100, UNCHANGED, "21"},
        {FOREIGN, "y", 0, REPLACED, "1"},   {FOREIGN, "Y", 0, REPLACED, "1"},
        {FOREIGN, "n", 100, UNCHANGED, "1"}, {FOREIGN, "\r", 100, UNCHANGED, "1"},
        {FOREIGN, "", 100, UNCHANGED, "1"},   // no key at all
    };
    const Bytes q1 = "Warning(01): File already exists. Overwrite (y/N)?";
    const Bytes q2 = "Warning(02): File already exists. Append (Y/n)?";
    ASSERT_EQ(q1.size(), 50u);
    for (const Row &row : rows) {
        TempDir d;
        put_file(d / "new.txt", "new");
        // The hand-made archive has no names table, so after an append there is a single one, at
        // the end.
        const Bytes old = row.kind == ARCHIVE ? arc_header() + arc_stored("old.txt", "old")
                                              : Bytes("a text file\n");
        // The run is given "arch", so it must both add the extension and find the file in another
        // case.
        put_file(d / "ARCH.ZRX", old);
        Result r = run(d.path, {"a0", "arch", "new.txt"}, with_keys(row.keys));
        ASSERT_TRUE(sane(r));
        std::string label = std::string(row.kind == ARCHIVE ? "archive " : "foreign ") + row.keys;
        EXPECT_EQ(r.code, row.code) << label << r.err;
        Bytes asked;
        for (size_t i = 0; row.prompts[i]; ++i) {
            // A key above the space character is echoed after a blank, as in "(Y/n)? n". Enter, or
            // having no key left, adds nothing before the line end.
            char key = i < strlen(row.keys) ? row.keys[i] : 0;
            asked += (row.prompts[i] == '1' ? q1 : q2) + (key > ' ' ? Bytes(" ") + key : "") + "\r\n";
        }
        EXPECT_NE(r.err.find("\r\n\r\n" + asked), Bytes::npos) << label << r.err;
        Bytes now = get_file(d / "ARCH.ZRX");
        const Bytes entry = arc_stored("new.txt", "new");
        switch (row.outcome) {
        case APPENDED: EXPECT_EQ(now.substr(0, old.size()), old) << label;
                       EXPECT_EQ(entry_names(parse(now)), (std::vector<std::string>{"old.txt", "new.txt", TABLE}))
                           << label;
                       break;
        case REPLACED: EXPECT_EQ(entry_names(parse(now)), (std::vector<std::string>{"new.txt", TABLE})) << label; break;
        case UNCHANGED: EXPECT_EQ(now, old) << label;
                        EXPECT_NE(r.err.find(asked + "\r\n\r\nError(100): Program aborted by the user request."),
                                  Bytes::npos) << label;
                        break;
        }
    }
}

TEST(ArchiveRoundTrip, SelfExtractingArchives) {
    const Bytes stub = stub_image();
    // The test command reports a prefix from 128 bytes on and view from 129, so a stub of at least
    // 129 bytes is listed by both.
    ASSERT_GE(stub.size(), 129u);
    TempDir d;
    put_file(d / "a.txt", text_bytes(2000));
    ASSERT_EQ(run(d.path, {"a0", "plain", "a.txt"}).code, 0);
    // Serves as the yardstick: a self-extracting archive of the same unchanged file must be the
    // stub followed by exactly these bytes.
    const Bytes plain = get_file(d / "plain.zrx");
    // The extension counts in any case; the archive has the name as typed.
    for (const char *name : {"arch.exe", "ARCH.COM", "Arch.Exe"}) {
        Result r = run(d.path, {"a0", name, "a.txt"});
        ASSERT_TRUE(sane(r));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(get_file(d / name), stub + plain) << name;
        EXPECT_EQ(lines_with(r.err, "Compressed"),
                  (std::vector<std::string>{"Compressed  <ZORAX SFX>  (100%)", "Compressed  a.txt        (100%)"}));
        // The next name differs from this one at most in case or extension, and a match in another
        // case would bring up the append question.
        fs::remove(d / name);
    }
    ASSERT_EQ(run(d.path, {"a0", "arch.exe", "a.txt"}).code, 0);
    // An append writes neither the stub nor the header again.
    put_file(d / "b.txt", "bee");
    Result app = run(d.path, {"a0", "arch.exe", "b.txt"}, with_keys("y"));
    ASSERT_EQ(app.code, 0) << app.err;
    EXPECT_TRUE(lines_with(app.err, "Compressed  <ZORAX SFX>").empty());
    Bytes sfx = get_file(d / "arch.exe");
    EXPECT_EQ(sfx.substr(0, stub.size()), stub);
    // Parsing starts behind the stub. Each run closes with its own names table and an append keeps
    // the earlier one, hence TABLE twice.
    EXPECT_EQ(entry_names(parse(sfx, stub.size())), (std::vector<std::string>{"a.txt", TABLE, "b.txt", TABLE}));
    // A plain archive under an .EXE name stays plain when appended to.
    put_file(d / "P.EXE", plain);
    ASSERT_EQ(run(d.path, {"a0", "p.exe", "b.txt"}, with_keys("y")).code, 0);
    EXPECT_EQ(get_file(d / "P.EXE").substr(0, plain.size()), plain);
    EXPECT_EQ(entry_names(parse(get_file(d / "P.EXE"))), (std::vector<std::string>{"a.txt", TABLE, "b.txt", TABLE}));
}

// A hand-made prefix in front of the header: the test command reports a stub
// from 128 bytes on, the view command from 129.
TEST(ArchiveRoundTrip, StubOffsets) {
    const Bytes body = arc_header() + arc_stored("A.TXT", "hello") + arc_stored("B.TXT", "");
    // The values 127, 128 and 129 surround the two thresholds. At 128 the commands differ: test
    // reports a stub and view shows no row for it.
    for (size_t prefix : {0, 127, 128, 129, 1000, 19985}) {
        TempDir d;
        put_file(d / "S.ZRX", Bytes(prefix, 'M') + body);
        std::string label = "prefix " + std::to_string(prefix);
        Result t = run(d.path, {"t", "s"});
        ASSERT_TRUE(sane(t));
        EXPECT_EQ(t.code, 0) << label << t.err;
        std::vector<std::string> want = {"Checked  A.TXT        OK", "Checked  B.TXT        OK"};
        if (prefix >= 128) want.insert(want.begin(), "Checked  <ZORAX SFX>  OK");
        EXPECT_EQ(lines_with(t.err, "Check"), want) << label;

        Result v = run(d.path, {"v", "s"});
        EXPECT_EQ(v.code, 0) << label << v.err;
        std::vector<std::string> stub_rows = lines_with(v.err, "\xB3  <ZORAX SFX>");
        EXPECT_EQ(stub_rows.size(), prefix >= 129 ? 1u : 0u) << label << v.err;
        const bool row = prefix >= 129;
        char want_total[80];
        // The stub's row counts as a file and adds its size to the 5 bytes of "hello". A prefix of
        // 1000 gives 3 files and 1,005 bytes; a prefix of 128 gives 2 files and 5 bytes.
        snprintf(want_total, sizeof want_total, "\xB3 %-6u files \xB3 %13s \xB3 %13s \xB3 100%%", row ? 3u : 2u,
                 thousands(row ? prefix + 5 : 5).c_str(), thousands(row ? prefix + 5 : 5).c_str());
        // The totals are the last line that begins a cell this way, and 53 is the exact length of
        // the expected text up to the percent sign.
        EXPECT_EQ(lines_with(v.err, "\xB3 ").back().substr(0, 53), want_total) << label;

        TempDir out;
        Result x = run(out.path, {"x", (d / "S.ZRX").string()});
        EXPECT_EQ(x.code, 0) << label << x.err;
        // Whatever the prefix, its bytes must not come out as a file of their own.
        EXPECT_TRUE(same_tree(tree(out.path), {{"A.TXT", "hello"}, {"B.TXT", ""}})) << label;
    }
}

} // namespace
