// zorax as a shell command without a terminal: its text on standard output
// as plain lines in the locale's encoding, the options before the command
// word, names as typed, and input that ends or was never open.
#include "archive_fixture.h"

#include <cctype>
#include <map>
#include <random>
#include <set>

namespace scen {
namespace {

const std::vector<std::string> utf8 = {"LANG=C.UTF-8"};
const std::vector<std::string> c_locale = {"LANG=C"};

RunOpts env(const std::vector<std::string> &e, const Bytes &keys = "") {
    RunOpts o;
    o.env = e;
    o.keys = keys;
    return o;
}

// Every byte is plain text in the encoding: no escape or other control byte
// but the line feed, ASCII alone in the C locale, well-formed UTF-8 otherwise;
// and the text ends with a line end.
::testing::AssertionResult plain_text(const Bytes &s, bool utf8_locale) {
    for (size_t i = 0; i < s.size();) {
        uint8_t b = uint8_t(s[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F)
            return ::testing::AssertionFailure() << "control byte " << int(b) << " at " << i << ":\n" << s;
        if (b < 0x80) { ++i; continue; }
        if (!utf8_locale) return ::testing::AssertionFailure() << "byte " << int(b) << " at " << i;
        size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (!n || i + n > s.size()) return ::testing::AssertionFailure() << "bad UTF-8 at " << i;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return ::testing::AssertionFailure() << "bad UTF-8 at " << i;
        i += n;
    }
    if (!s.empty() && s.back() != '\n') return ::testing::AssertionFailure() << "no line end at the end";
    return ::testing::AssertionSuccess();
}

std::vector<std::string> out_lines(const Bytes &out) {
    std::vector<std::string> l;
    std::stringstream ss(out);
    for (std::string line; std::getline(ss, line);) l.push_back(line);
    return l;
}

bool has_line(const Bytes &out, const std::string &line) {
    for (const std::string &l : out_lines(out))
        if (l == line) return true;
    return false;
}

// Every command's text piped: plain lines in both encodings, the rows of the
// listing and the closing line; a failure's closing line on standard error.
TEST(Shell, PipedOutputIsPlainLinesInTheLocalesEncoding) {
    TempDir src;
    put_file(src / "news.txt", text_bytes(3000));
    put_file(src / "readme", "read me\n");
    ASSERT_EQ(run(src.path, {"a", "docs"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> utf8_lines, c_lines;   // lines (or their starts, ending in '*') that must be there
    };
    const std::vector<Case> cases = {
        {{"v", (src / "docs").string()}, 0,
         {"\u2502     news.txt \u2502         3,000 *", "\u2502       readme \u2502             8 *",
          "\u2514\u2500\u2500*", "Everything went O.k."},
         {"|     news.txt |         3,000 *", "|       readme |             8 *", "+--*", "Everything went O.k."}},
        {{"t", (src / "DOCS").string()}, 0, {"Checked  news.txt     OK", "Checked  readme       OK", "Everything went O.k."},
         {"Checked  news.txt     OK", "Checked  readme       OK", "Everything went O.k."}},
        {{"x", (src / "docs.zrx").string()}, 0, {"Decompressed  news.txt     *", "Decompressed  readme       (100%)"},
         {"Decompressed  news.txt     *", "Decompressed  readme       (100%)"}},
        // Appended to in the second round: the record takes an alias then.
        {{"a", (src / "other").string(), (src / "news.txt").string()}, 0, {"Compressed  news*"},
         {"Compressed  news*"}},
        {{"/?"}, 200, {"  USAGE:  ZORAX <Command> <Packed_file> <File_names>", "                    14 Lantern Row"},
         {"  USAGE:  ZORAX <Command> <Packed_file> <File_names>", "                    14 Lantern Row"}},
        {{"/*"}, 200, {"\u25A0 Author(s):                        QWS."}, {"* Author(s):                        QWS."}},
        {{"--help"}, 0, {"Usage: zorax [options] <command> <archive> [<file names>...]"},
         {"Usage: zorax [options] <command> <archive> [<file names>...]"}},
        {{"--version"}, 0, {}, {}},
        {{"v", "nothere"}, 2, {"Error(02): Cannot open file."}, {"Error(02): Cannot open file."}},
    };
    for (bool u : {true, false}) {
        for (const Case &c : cases) {
            TempDir work;
            std::string label = (u ? "C.UTF-8 " : "C ") + c.args[0];
            Result r = run(work.path, c.args, env(u ? utf8 : c_locale));
            ASSERT_TRUE(sane(r)) << label;
            EXPECT_EQ(r.code, c.code) << label << r.out;
            EXPECT_TRUE(plain_text(r.out, u)) << label;
            std::vector<std::string> lines = out_lines(r.out);
            for (const std::string &want : u ? c.utf8_lines : c.c_lines) {
                bool prefix = want.back() == '*';
                std::string w = prefix ? want.substr(0, want.size() - 1) : want;
                bool found = false;
                for (const std::string &l : lines) found |= prefix ? l.compare(0, w.size(), w) == 0 : l == w;
                EXPECT_TRUE(found) << label << ": no line " << want << " in\n" << r.out;
            }
            // Each progress line shows only as its closing line.
            EXPECT_EQ(r.out.find("Compressing"), Bytes::npos) << label;
            EXPECT_EQ(r.out.find("Decompressing"), Bytes::npos) << label;
            EXPECT_EQ(r.out.find("Checking"), Bytes::npos) << label;
            if (c.args[0] == "--version") {
                // "zorax <digits and points> (build <digits>)" and a line end.
                auto digits = [](const std::string &s, const char *more) {
                    return !s.empty() && s.find_first_not_of(std::string("0123456789") + more) == std::string::npos;
                };
                size_t open = r.out.find(" (build ");
                bool shape = r.out.rfind("zorax ", 0) == 0 && open != Bytes::npos && r.out.size() > open + 10 &&
                             r.out.compare(r.out.size() - 2, 2, ")\n") == 0 &&
                             digits(r.out.substr(6, open - 6), ".") && std::isdigit(uint8_t(r.out[6])) &&
                             digits(r.out.substr(open + 8, r.out.size() - open - 10), "");
                EXPECT_TRUE(shape) << r.out;
            }
            if (c.args[0] == "--help" || c.args[0] == "--version") {
                EXPECT_EQ(r.out.find("Copyright"), Bytes::npos);
            }
        }
    }
}

// Stored names with control bytes (and any other byte) reach a stream as
// glyphs or substitutes, never as the bytes themselves. Seeded, repeatable.
TEST(Shell, ControlBytesInNamesNeverReachTheStreamRaw) {
    std::mt19937 rng(20240517);
    std::vector<Bytes> names = {"\x1b]2;PWNED\x07.t"};
    for (int i = 0; i < 40; ++i) {
        Bytes n;
        size_t len = 1 + rng() % 12;
        for (size_t k = 0; k < len; ++k) n += char(1 + rng() % 255);
        if (uint8_t(n[0]) <= 1) n[0] = 'x';   // a record never starts with 0 or 1
        names.push_back(n);
    }
    Bytes arc = arc_header();
    for (const Bytes &n : names) arc += arc_stored(n, "data");
    TempDir d;
    put_file(d / "ctl.zrx", arc);
    for (bool u : {true, false}) {
        for (const char *cmd : {"v", "t"}) {
            Result r = run(d.path, {cmd, "ctl"}, env(u ? utf8 : c_locale));
            ASSERT_TRUE(sane(r));
            // The test refuses what extraction would refuse: a name with a
            // control byte, named on its line.
            EXPECT_EQ(r.code, *cmd == 't' ? 5 : 0) << r.out;
            EXPECT_TRUE(plain_text(r.out, u)) << cmd << (u ? " UTF-8" : " C");
        }
    }
    // ESC is painted as its glyph; BEL is the console's beep, which a stream
    // has not.
    Result v = run(d.path, {"v", "ctl", "\x1b*.*"}, env(utf8));
    EXPECT_NE(v.out.find("\u2190]2;PWNED.t"), Bytes::npos) << v.out;
    Result c = run(d.path, {"v", "ctl", "\x1b*.*"}, env(c_locale));
    EXPECT_NE(c.out.find("?]2;PWNED.t"), Bytes::npos) << c.out;
}

// The options before the command word: -C adds from and extracts into a
// folder while the archive's name stays relative to where the run started.
TEST(Shell, FolderOptionKeepsTheArchivePathWhereTheRunStarted) {
    TempDir top;
    put_file(top / "start" / "keep.txt", "not added");
    put_file(top / "src" / "one.txt", "one");
    put_file(top / "src" / "two.bin", text_bytes(5000));
    fs::create_directories(top / "dst");
    fs::create_directories(top / "dst2");
    const fs::path start = top / "start";
    struct Case { std::vector<std::string> args; fs::path archive; fs::path into; };
    const std::vector<Case> cases = {
        {{"-C", "../src", "a", "rel"}, start / "rel.zrx", top / "dst"},
        {{"-C" + (top / "src").string(), "a0", (top / "abs").string()}, top / "abs.zrx", top / "dst2"},
        {{"--yes", "-C", "../src", "a", "sub.d/arc.zrx", "*.txt"}, start / "sub.d" / "arc.zrx", top / "dst"},
    };
    fs::create_directories(start / "sub.d");
    for (const Case &c : cases) {
        std::string label = c.args[0] + " " + c.args[1];
        Result a = run(start, c.args);
        ASSERT_TRUE(sane(a)) << label;
        ASSERT_EQ(a.code, 0) << label << a.out;
        ASSERT_TRUE(fs::exists(c.archive)) << label << a.out;
        std::vector<std::string> names = entry_names(parse(get_file(c.archive)));
        std::set<std::string> got(names.begin(), names.end());
        EXPECT_EQ(got.count("keep.txt"), 0u) << label;
        EXPECT_EQ(got.count("one.txt"), 1u) << label;
        // Extract with -C into another folder, the archive named from start.
        std::string rel = fs::relative(c.archive, start).string();
        Result x = run(start, {"-n", "-C", c.into.string(), "x", rel});
        ASSERT_TRUE(sane(x)) << label;
        EXPECT_EQ(x.code, 0) << label << x.out;
        EXPECT_EQ(get_file(c.into / "one.txt"), "one") << label;
        EXPECT_FALSE(fs::exists(start / "one.txt")) << label;
    }
    // A folder that cannot be entered: nothing is made.
    Result bad = run(start, {"-C", "../nowhere", "a", "none"});
    EXPECT_EQ(bad.code, 2) << bad.out;
    EXPECT_FALSE(fs::exists(start / "none.zrx"));
    EXPECT_FALSE(fs::exists(top / "none.zrx"));
}

// -y and -n answer every prompt; the text keeps the question with the
// answer given, and no key is read.
// What each option does to the files, and the status: the archive questions
// (-y, -n), a file that is no archive (only -f or a typed yes replaces it),
// extraction over existing files (-n, -k keep them all), and -q's silence.
TEST(Shell, OptionsDecideWhatIsReplacedAndWhatIsShown) {
    enum Start { ARCHIVE, FOREIGN };
    enum Outcome { APPENDED, REPLACED, UNCHANGED };
    struct Row {
        Start start;
        std::vector<std::string> opts;
        Bytes keys;                 // typed at the question, if one is asked
        int code;
        Outcome outcome;
        std::vector<std::string> shown;
    };
    const Bytes q1 = "Warning(01): File already exists. Overwrite (y/N)?";
    const Bytes q2 = "Warning(02): File already exists. Append (Y/n)?";
    const std::vector<Row> rows = {
        {ARCHIVE, {"-y"}, "nn", 0, APPENDED, {q2 + " y"}},
        {ARCHIVE, {"--yes"}, "nn", 0, APPENDED, {q2 + " y"}},
        {ARCHIVE, {"-n"}, "yy", 100, UNCHANGED, {q2 + " n", q1 + " n"}},
        {ARCHIVE, {"--no"}, "yy", 100, UNCHANGED, {q2 + " n", q1 + " n"}},
        {ARCHIVE, {"-f"}, "nn", 100, UNCHANGED, {q2 + " n", q1 + " n"}},   // -f is not about archives
        {ARCHIVE, {"-qy"}, "nn", 0, APPENDED, {}},
        // A file that is no archive (the shell made a.txt the archive): -y
        // leaves the question to the user, whose key decides.
        {FOREIGN, {"-y"}, "", 100, UNCHANGED, {q1}},
        {FOREIGN, {"-y"}, "n", 100, UNCHANGED, {q1 + " n"}},
        {FOREIGN, {"-y"}, "y", 0, REPLACED, {q1 + " y"}},
        {FOREIGN, {}, "y", 0, REPLACED, {q1 + " y"}},
        {FOREIGN, {"-f"}, "n", 0, REPLACED, {q1 + " y"}},
        {FOREIGN, {"--force"}, "n", 0, REPLACED, {q1 + " y"}},
        {FOREIGN, {"-yf"}, "n", 0, REPLACED, {q1 + " y"}},
        {FOREIGN, {"-n"}, "y", 100, UNCHANGED, {q1 + " n"}},
        {FOREIGN, {"-n", "-f"}, "n", 0, REPLACED, {q1 + " y"}},
    };
    for (const Row &row : rows) {
        TempDir d;
        put_file(d / "new.txt", "new");
        const Bytes old = row.start == ARCHIVE ? arc_header() + arc_stored("old.txt", "old") : Bytes("text\n");
        put_file(d / "arch.zrx", old);
        std::vector<std::string> args = row.opts;
        for (const char *a : {"a0", "arch", "new.txt"}) args.push_back(a);
        Result r = run(d.path, args, with_keys(row.keys));
        std::string label = std::string(row.start == ARCHIVE ? "archive" : "foreign");
        for (const std::string &o : row.opts) label += " " + o;
        label += " keys '" + row.keys + "'";
        ASSERT_TRUE(sane(r)) << label;
        EXPECT_EQ(r.code, row.code) << label << r.out;
        for (const std::string &q : row.shown) EXPECT_TRUE(has_line(r.out, q)) << label << "\n" << r.out;
        Bytes now = get_file(d / "arch.zrx");
        switch (row.outcome) {
        case APPENDED:
            EXPECT_EQ(entry_names(parse(now)), (std::vector<std::string>{"old.txt", "new.txt", TABLE})) << label;
            break;
        case REPLACED: EXPECT_EQ(entry_names(parse(now)), (std::vector<std::string>{"new.txt", TABLE})) << label; break;
        case UNCHANGED: EXPECT_EQ(now, old) << label; break;
        }
        if (row.opts == std::vector<std::string>{"-qy"}) {
            EXPECT_EQ(r.out, "") << label;
        }
    }
}

// Extraction over files that exist: replaced by default; kept, each said so,
// with -n, -k or --no-clobber (before the command word or after it), and the
// run still ends well; files that do not exist are extracted either way.
TEST(Shell, NoClobberKeepsEveryExistingFile) {
    struct Row { std::vector<std::string> args; bool keeps; };
    const std::vector<Row> rows = {
        {{"x", "arch"}, false},
        {{"-n", "x", "arch"}, true},
        {{"-k", "x", "arch"}, true},
        {{"--no-clobber", "x", "arch"}, true},
        {{"x", "-n", "arch"}, true},
        {{"e", "-k", "arch"}, true},
        {{"-qk", "x", "arch"}, true},
    };
    // Every file of a seeded mix exists or not, and some differ in case only.
    std::mt19937 rng(26);
    for (const Row &row : rows) {
        TempDir d;
        Bytes arc = arc_header();
        std::map<std::string, Bytes> stored, before;
        for (int i = 0; i < 12; ++i) {
            std::string name = "f" + std::to_string(i) + ".txt";
            Bytes data(size_t(rng() % 70000), char('a' + i));
            arc += arc_stored(name, data);
            stored[name] = data;
            switch (rng() % 3) {
            case 0: break;
            case 1: put_file(d / name, "mine " + name); before[name] = "mine " + name; break;
            case 2: {
                std::string upper = name;
                for (char &c : upper) c = char(toupper(c));
                put_file(d / upper, "mine " + upper);
                before[name] = "mine " + upper;
                break;
            }
            }
        }
        put_file(d / "arch.zrx", arc);
        Result r = run(d.path, row.args);
        std::string label;
        for (const std::string &a : row.args) label += a + " ";
        ASSERT_TRUE(sane(r)) << label;
        EXPECT_EQ(r.code, 0) << label << r.out;
        for (const auto &[name, data] : stored) {
            bool existed = before.count(name) != 0;
            fs::path on_disk = d / name;
            if (existed && !fs::exists(on_disk)) {
                std::string upper = name;
                for (char &c : upper) c = char(toupper(c));
                on_disk = d / upper;
            }
            Bytes now = get_file(on_disk);
            if (existed && row.keeps) {
                EXPECT_EQ(now, before[name]) << label << name;
                if (row.args[0] != "-qk") {
                    EXPECT_TRUE(has_line(r.out, "Kept          " + name + std::string(13 - name.size(), ' ') + "(exists)"))
                        << label << name << "\n" << r.out;
                }
            } else {
                EXPECT_EQ(now, data) << label << name;
            }
        }
        if (row.args[0] == "-qk") {
            EXPECT_EQ(r.out, "") << label;
        }
    }
}

// Archive names of any length the system takes (seeded lengths from 70 to
// 400 bytes, in folders and without an extension): made, listed and read
// back; a name the system refuses ends with the system's reason.
TEST(Shell, LongArchiveNamesAreTaken) {
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        TempDir d;
        put_file(d / "a.txt", "a");
        size_t want = 70 + rng() % 330;
        std::string rel;
        while (rel.size() + 5 < want) {
            rel += std::string(1 + rng() % 60, char('a' + rng() % 26));
            fs::create_directories(d / rel);
            rel += "/";
        }
        rel += "arch";
        Result a = run(d.path, {"a", rel, "a.txt"});
        ASSERT_TRUE(sane(a)) << rel;
        EXPECT_EQ(a.code, 0) << rel << a.out;
        EXPECT_TRUE(fs::exists(d / (rel + ".zrx"))) << rel;
        Result l = run(d.path, {"l", rel});
        EXPECT_EQ(l.code, 0) << rel;
        EXPECT_EQ(l.out, "a.txt\n") << rel;
    }
    TempDir d;
    Result r = run(d.path, {"v", std::string(300, 'n')});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(has_line(r.out, std::string(300, 'n') + ".zrx: File name too long")) << r.out;
}

// l: the names alone, one a line or NUL-ended, nothing else on standard
// output; the selected ones; an error on standard error.
TEST(Shell, ListGivesTheNamesAlone) {
    TempDir d;
    const std::vector<std::string> names = {"a b.txt", "C.TXT", "d.dat", "e"};
    Bytes arc = arc_header();
    for (const std::string &n : names) arc += arc_stored(n, n);
    put_file(d / "arch.zrx", arc);
    Result l = run(d.path, {"l", "arch"});
    EXPECT_EQ(l.code, 0);
    EXPECT_EQ(l.out, "a b.txt\nC.TXT\nd.dat\ne\n");
    EXPECT_EQ(l.stderr_bytes, "");
    Result z = run(d.path, {"-0", "l", "arch", "*.txt"});
    EXPECT_EQ(z.code, 0);
    EXPECT_EQ(z.out, Bytes("a b.txt\0C.TXT\0", 14));
    Result none = run(d.path, {"l", "arch", "*.none"});
    EXPECT_EQ(none.code, 6);
    EXPECT_EQ(none.out, "");
    Result gone = run(d.path, {"l", "nothing"});
    EXPECT_EQ(gone.code, 2);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.stderr_bytes, "Error(02): Cannot open file.\nnothing.zrx: No such file or directory\n");
}

// -q: nothing at all on success; on failure only the error, once, on
// standard error; a question that has to be asked is still shown.
TEST(Shell, QuietShowsNothingButTheError) {
    TempDir d;
    put_file(d / "a.txt", "a");
    Result ok = run(d.path, {"-q", "a", "arch"});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.stderr_bytes, "");
    Result bad = run(d.path, {"--quiet", "a", "arch", "*.none"}, with_keys("y"));
    ASSERT_TRUE(sane(bad));
    EXPECT_EQ(bad.code, 6);
    EXPECT_EQ(bad.out, "Warning(02): File already exists. Append (Y/n)? y\n");
    EXPECT_EQ(bad.stderr_bytes, "Error(06): No files found.\n");
    Result gone = run(d.path, {"-q", "x", "nothing"});
    EXPECT_EQ(gone.code, 2);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.stderr_bytes, "Error(02): Cannot open file.\nnothing.zrx: No such file or directory\n");
}

TEST(Shell, OptionsEndAtTheCommandWord) {
    TempDir d;
    put_file(d / "-y", "a file named -y");
    struct Case { std::vector<std::string> args; int code; const char *line; };
    const std::vector<Case> cases = {
        {{"-x", "v", "arch"}, 1, "Unknown option -x; -h lists the options."},
        {{"--frobnicate", "v", "arch"}, 1, "Unknown option --frobnicate; -h lists the options."},
        {{"-C"}, 1, "Unknown option -C; -h lists the options."},
        {{"-h"}, 0, "Usage: zorax [options] <command> <archive> [<file names>...]"},
        {{"-yh"}, 0, "Usage: zorax [options] <command> <archive> [<file names>...]"},
        {{"-y"}, 1, "Error(01): Wrong number of arguments."},
        {{"-?"}, 200, "  0   -> Index (This screen)."},   // the help menu, as /?
        // After the command word (or "--") everything is the DOS-style line:
        // "-y" is a file name.
        {{"a0", "arch", "-y"}, 0, "Compressed  -y           (120%)"},
        {{"--", "a0", "arch2", "-y"}, 0, "Compressed  -y           (120%)"},
    };
    for (const Case &c : cases) {
        Result r = run(d.path, c.args);
        ASSERT_TRUE(sane(r)) << c.args[0];
        EXPECT_EQ(r.code, c.code) << c.args[0] << r.out;
        if (c.args[0] == "-?") continue;   // the pages, not the index, in a stream
        EXPECT_TRUE(has_line(r.out, c.line)) << c.args[0] << "\n" << r.out;
    }
}

// Names keep their case: the archive gets the name as typed and a default
// extension in the case of its file-name part, added only when the whole
// name has no point (a folder's point counts, so ../up and dir.d/arc get
// none); an existing archive is found in any case and shown by its name.
TEST(Shell, ArchiveNamesAsTypedWithTheDefaultExtension) {
    struct Case { std::string typed; std::string made; };
    const std::vector<Case> cases = {
        {"docs", "docs.zrx"},           {"DOCS", "DOCS.ZRX"},        {"Docs", "Docs.zrx"},
        {"123", "123.zrx"},             {"dir.d/arc", "dir.d/arc"},  {"../up", "../up"},
        {"sub/arc", "sub/arc.zrx"},     {"dir.d/arc.zrx", "dir.d/arc.zrx"},
        {"dir.d/Mixed.Name", "dir.d/Mixed.Name"}, {"plain.", "plain."},
    };
    for (const Case &c : cases) {
        TempDir top;
        const fs::path work = top / "work";
        fs::create_directories(work / "dir.d");
        fs::create_directories(work / "sub");
        put_file(work / "f.txt", "f");
        Result a = run(work, {"a0", c.typed, "f.txt"});
        ASSERT_TRUE(sane(a)) << c.typed;
        EXPECT_EQ(a.code, 0) << c.typed << a.out;
        EXPECT_TRUE(fs::exists(work / c.made)) << c.typed << " -> " << c.made;
        EXPECT_TRUE(has_line(a.out, "Packing f.txt to " + c.made)) << a.out;
        // Found again whatever the case it is typed in.
        std::string other = c.typed;
        for (char &ch : other) ch = char(isupper(uint8_t(ch)) ? tolower(ch) : toupper(ch));
        Result v = run(work, {"v", other});
        EXPECT_EQ(v.code, 0) << other << v.out;
        EXPECT_TRUE(has_line(v.out, "Displaying *.* in " + c.made)) << other << "\n" << v.out;
    }
}

// A name whose points are in folders' names only gets no extension, yet an
// archive made as `a arch` in its own folder is found by it from anywhere
// (../src/arch, a folder from mktemp such as tmp.X/arch), by every reader and
// by an append; where neither exists the name stays as typed.
TEST(Shell, ArchiveFoundByAPathWithPointedFolders) {
    TempDir top;
    const fs::path src = top / "tmp.Xy3/src", out = top / "tmp.Xy3/out";
    fs::create_directories(src);
    fs::create_directories(out);
    for (const char *n : {"README", "a.txt", "B.DOC", "notes.md", "Makefile"}) put_file(src / n, n);
    ASSERT_EQ(run(src, {"a", "arch", "*"}).code, 0);
    ASSERT_TRUE(fs::exists(src / "arch.zrx"));
    for (const std::string &typed : {std::string("../src/arch"), (src / "arch").string(), std::string("../src/ARCH")}) {
        fs::remove_all(out);
        fs::create_directories(out);
        Result x = run(out, {"x", typed, "*"});
        EXPECT_EQ(x.code, 0) << typed << x.out;
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 5) << typed;
        for (const char *cmd : {"t", "v", "l"}) EXPECT_EQ(run(out, {cmd, typed}).code, 0) << cmd << " " << typed;
    }
    put_file(out / "later.txt", "later");
    Result app = run(out, {"-y", "a", "../src/arch", "later.txt"});
    EXPECT_EQ(app.code, 0) << app.out;
    EXPECT_FALSE(fs::exists(src / "arch"));
    EXPECT_EQ(entry_names(files_of(parse(get_file(src / "arch.zrx")))).size(), 6u);
    Result none = run(out, {"x", "../src/other"});
    EXPECT_EQ(none.code, 2);
    EXPECT_FALSE(lines_with(none.err, "../src/other: ").empty()) << none.err;
}

// The process's own argument vector stays as typed (ps, pgrep -f).
TEST(Shell, ArgumentsStayAsTyped) {
    TempDir d;
    put_file(d / "MixedCase.zrx", "a foreign file\n");
    put_file(d / "a.txt", "a");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(d.path.c_str()) != 0) _exit(126);
        execl(zorax_exe(), zorax_exe(), "a0", "MixedCase.zrx", "a.txt", (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    // The run waits at the overwrite prompt.
    std::string want = std::string(zorax_exe()) + '\0' + "a0" + '\0' + "MixedCase.zrx" + '\0' + "a.txt" + '\0';
    std::string got;
    for (int i = 0; i < 200 && got != want; ++i) {
        usleep(10000);
        got = get_file("/proc/" + std::to_string(pid) + "/cmdline");
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(write(in[1], "n", 1), 1);
    close(in[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 100);
}

// Input that ends or was never open: every prompt gets the answer Enter
// gives, the help menu is left as ESC leaves it, nothing waits or spins.
// Output that was closed takes nothing of a file's place.
TEST(Shell, EndOfInputAndClosedDescriptors) {
    struct Case { const char *what; std::vector<std::string> args; bool foreign; int closed; int code; };
    const std::vector<Case> cases = {
        {"help menu, input at its end", {"/?"}, false, -1, 200},
        {"help menu, input closed", {"/?"}, false, 0, 200},
        {"--help, input closed", {"--help"}, false, 0, 0},
        {"append prompt, input closed", {"a0", "arch", "a.txt"}, false, 0, 0},      // Enter: append
        {"overwrite prompt, input closed", {"a0", "arch", "a.txt"}, true, 0, 100},  // Enter: no
        {"add, output closed", {"a0", "new", "a.txt"}, false, 1, 0},
        {"add, error closed", {"a0", "new", "a.txt", "nothing*.none"}, false, 2, 0},
    };
    for (const Case &c : cases) {
        TempDir d;
        put_file(d / "a.txt", "aaa");
        const Bytes old = c.foreign ? Bytes("foreign\n") : arc_header() + arc_stored("old.txt", "old");
        put_file(d / "arch.zrx", old);
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            int null = open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
            close(null);
            if (c.closed >= 0) close(c.closed);
            if (chdir(d.path.c_str()) != 0) _exit(126);
            std::vector<char *> argv = {const_cast<char *>(zorax_exe())};
            for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(zorax_exe(), argv.data());
            _exit(127);
        }
        int st = 0;
        for (int i = 0; i < 1000 && waitpid(pid, &st, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(pid, &st, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            ADD_FAILURE() << c.what << ": still running after 10 s";
            continue;
        }
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), c.code) << c.what;
        if (c.args.size() > 1 && c.args[1] == "new") {
            // The new archive holds its header and entries only.
            const Bytes made = get_file(d / "new.zrx");
            EXPECT_EQ(made.size(), 18 + stored_size(3) + table_size({"a.txt"})) << c.what;
            EXPECT_EQ(entry_names(parse(made)), (std::vector<std::string>{"a.txt", TABLE})) << c.what;
        }
    }
}

} // namespace
} // namespace scen
