// Which names a record holds as they are, the alias rule of the hosted
// builds, and the POSIX directory search checked against the core's matcher.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "contract/dos_forms.h"
#include "base/match.h"
#include "base/names.h"
#include "platform/hosted/hosted.h"
#include "contract/platform.h"

namespace {

// Gives a test an empty folder of its own as the current directory, so relative names reach only
// the files that test made. The current directory belongs to the whole process: objects must end
// in the reverse order of their making, and no other thread may rely on relative names meanwhile.
struct TempCwd {
    std::string dir, old;
    TempCwd() {
        // mkdtemp replaces the six X characters in place, so dir holds the real folder name
        // afterwards and the destructor can use it.
        dir = testing::TempDir() + "names-XXXXXX";
        EXPECT_TRUE(mkdtemp(dir.data()));
        char buf[4096];
        old = getcwd(buf, sizeof buf);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~TempCwd() {
        // Leave the folder before removing it, so that the process is not left in a directory that
        // no longer exists.
        EXPECT_EQ(chdir(old.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
};

// Folds ASCII letters only ('a' 97 becomes 'A' 65). Bytes past ASCII stay as they are, whatever
// the locale, so two accented letters of different case remain different here.
std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

TEST(Names, StorableAndDevice) {
    struct Row {
        const char *name;
        bool storable, device;
    };
    // The length limits are eight bytes before the dot and three after: "!#$%&'().-@^" just fits
    // with 8 and 3, while "!#$%&'()-.@^_" has nine before its dot. A device name is recognised in
    // any case and with any extension, and no row is both storable and a device. Many rows are
    // neither, so one answer cannot be derived from the other.
    const Row rows[] = {
        {"README", true, false},         {"a.txt", true, false},         {".profile", false, false},
        {"ABCDEFGH.TXT", true, false},   {"abcdefghijkl", false, false}, {"abcdefghijklm", false, false},
        {"a b.c", false, false},         {"x+y=z[1];", false, false},    {"\x01X", false, false},
        {"a.b.c", false, false},         {"ABCDEFGHI", false, false},    {"A.TEXT", false, false},
        {"my file.txt", false, false},   {"x,y;z=[1]+.txt", false, false}, {"a.", false, false},
        {"!#$%&'()-.@^_", false, false}, {"!#$%&'().-@^", true, false},  {"`{}~.~", true, false},
        {"a\tb", false, false},          {"del\x7f", false, false},      {"C:D.TXT", false, false},
        {"b\\c.txt", false, false},      {"a/b", false, false},          {"a*b", false, false},
        {"a?b", false, false},           {"q\"x", false, false},         {"<in>", false, false},
        {"a|b", false, false},           {"ends.", false, false},        {"ends ", false, false},
        {".", false, false},             {"..", false, false},           {"", false, false},
        {"CON", false, true},            {"nul.txt", false, true},       {"Prn.", false, true},
        {"AUX .c", false, true},         {"clock$", false, true},        {"COM1", false, true},
        {"lpt9.doc", false, true},       {"CONIN$", false, true},        {"NUL.TAR.GZ", false, true},
        {"COM0", true, false},           {"COM10", true, false},         {"CONS", true, false},
        {"NULL.TXT", true, false},       {"XCON", true, false},          {"LPT", true, false},
        {"\xe9t\xe9.txt", false, false}, {"caf\xc3\xa9.txt", false, false},
        // Superscript digits (UTF-8) that Windows reads as a port's number.
        {"COM\xc2\xb9", false, true},     {"lpt\xc2\xb3.txt", false, true}, {"COM\xc2\xb2 .c", false, true},
        {"COM\xc2\xb4", false, false},    {"LPT\xc2\xb9x", false, false},   {"CON\xc2\xb9", false, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(name_storable(r.name), r.storable) << "'" << r.name << "'";
        EXPECT_EQ(name_is_device(r.name), r.device) << "'" << r.name << "'";
    }
}

TEST(Names, DosStampFields) {
    // The year is stored as an offset from 1980 (2024 gives 44) and the seconds in steps of two,
    // so 11 is stored as 5 and reads back as 10.
    uint16_t d = dos_date(2024, 5, 6), t = dos_time(7, 8, 11);
    EXPECT_EQ(d, (44 << 9) | (5 << 5) | 6);
    EXPECT_EQ(t, (7 << 11) | (8 << 5) | 5);
    EXPECT_EQ(dos_year(d), 2024u);
    EXPECT_EQ(dos_month(d), 5u);
    EXPECT_EQ(dos_day(d), 6u);
    EXPECT_EQ(dos_hour(t), 7u);
    EXPECT_EQ(dos_minute(t), 8u);
    EXPECT_EQ(dos_second(t), 10u);
    uint16_t pd, pt;
    // A time before 1980 becomes the very first stamp, with its clock part zeroed too, rather than
    // 31 December 1980.
    hosted::pack_stamp(1979, 12, 31, 23, 59, 59, pd, pt);
    EXPECT_EQ(pd, dos_date(1980, 1, 1));
    EXPECT_EQ(pt, 0);
    // The year has seven bits, so the last one is 1980 + 127 = 2107. Past it only the year is
    // clamped; month, day and time are kept.
    hosted::pack_stamp(2200, 3, 4, 5, 6, 7, pd, pt);
    EXPECT_EQ(pd, dos_date(2107, 3, 4));
    EXPECT_EQ(pt, dos_time(5, 6, 7));
}

// Aliases are storable, unique without regard to case against everything
// taken, and the same for the same names in the same order.
TEST(Names, AliasesAreStorableUniqueAndRepeatable) {
    std::vector<std::string> names = {"Mixed.Case.Name", "longname_beta.txt", "LONGNAME_BETA.TXT", "\x01X",
                                      "C:D.TXT",         "b\\c.txt",          "NUL.TXT",           "con",
                                      "a?b\"c<d>e|f.t*t", ".hidden_long_name", "x.y.z.verylongext",
                                      "     .   ",       "ends.",             "\xe9\xe9\xe9\xe9\xe9\xe9\xe9.txt"};
    for (int i = 0; i < 3000; ++i) names.push_back("shared_prefix_" + std::to_string(i) + ".dat");
    // An Aliases object remembers what it took and what it made, so each run needs a fresh one and
    // must feed it the names in the same order.
    auto run = [&](hosted::Aliases &a) {
        a.take("LONGNA~1.TXT");   // already in the archive
        a.take("longna~3.txt");   // a name in the folder
        std::vector<std::string> out;
        for (const std::string &n : names) out.push_back(a.make(n));
        return out;
    };
    hosted::Aliases a, b;
    std::vector<std::string> got = run(a);
    EXPECT_EQ(got, run(b));
    // Primed with the two names taken in run, in upper case like every later entry, so an alias
    // that repeats one of them in any case fails the insert.
    std::set<std::string> seen = {"LONGNA~1.TXT", "LONGNA~3.TXT"};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(name_storable(got[i].c_str())) << names[i] << " -> " << got[i];
        EXPECT_TRUE(seen.insert(upper(got[i])).second) << names[i] << " -> " << got[i];
    }
    // The inner dot is dropped, the stem is cut to six bytes to leave room for "~1", and the last
    // extension is cut to three.
    EXPECT_EQ(got[0], "MixedC~1.Nam");
    // "~1" was taken in upper case, so this gets 2; its upper-case twin below then skips the taken
    // 3 and gets 4.
    EXPECT_EQ(got[1], "longna~2.txt");
    EXPECT_EQ(got[2], "LONGNA~4.TXT");
    EXPECT_EQ(got[4], "C_D~1.TXT");
    EXPECT_EQ(got[6], "NUL~1.TXT");
    // The tail grows with the number and the stem gives way: "~3000" is five bytes, which leaves
    // three for "sha". The count carries on as the stem shortens.
    EXPECT_EQ(got.back(), "sha~3000.dat");   // 3000 of one stem, numbered in turn
}

// The search gives a folder's files in the one name order (name_less),
// however many share their first bytes or differ only in case or in bytes
// past ASCII: the order decides the archive's bytes.
TEST(Names, PosixSearchGivesTheNameOrder) {
    // Strings rather than characters, so that a two-byte UTF-8 letter is always added whole.
    const std::string alphabet[] = {"a", "A", "b", "B", "z", "Z", "_", ".", "~", "0", "9", "\xc3\xa9", "\xc3\x89", "\x7f"};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        TempCwd t;
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        std::set<std::string> made;
        const std::string stem = seed % 2 ? "" : "SharedPrefix";   // many names alike in their first eight bytes
        for (int i = 0; i < 300; ++i) {
            std::string n = stem;
            for (int len = 1 + int(rng() % 12); len--;) n += alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
            // The set compares exact bytes, so "a" and "A" count as two files; the test needs a
            // file system that keeps them apart.
            if (n == "." || n == ".." || !made.insert(n).second) continue;
            std::ofstream(n) << "x";
            names.push_back(n);
        }
        // Only the expected list is sorted. The search results are compared as they arrive, so a
        // wrong order, a lost name or a repeated one fails.
        std::sort(names.begin(), names.end(), hosted::name_less);
        const char *all[] = {"*"};
        std::vector<std::string> got;
        FindData fd;
        // The mask has to let dot-files through, since names may begin with a dot and are expected
        // in the result.
        for (bool more = find_first(all, 1, 39, &fd); more; more = find_next(&fd)) got.push_back(fd.path);
        find_close();
        EXPECT_EQ(got, names) << "seed " << seed;
    }
}

// The POSIX search selects exactly the names the core's matcher selects, over
// random names and patterns, and delivers each once under a storable name.
TEST(Names, PosixSearchSelectsWhatTheMatcherSelects) {
    // Both cases of the same letters make case twins likely, and lengths up to 15 give many names
    // that need an alias.
    const std::string alphabet = "aAbB.x~_";
    const std::string pattern_alphabet = "AB.X~*?";
    for (unsigned seed = 1; seed <= 40; ++seed) {
        TempCwd t;
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        std::set<std::string> made;
        int count = 5 + int(rng() % 30);
        for (int i = 0; i < count; ++i) {
            std::string n;
            int len = 1 + int(rng() % 15);
            for (int k = 0; k < len; ++k) n += alphabet[rng() % alphabet.size()];
            if (n == "." || n == ".." || !made.insert(n).second) continue;
            std::ofstream(n) << n;
            names.push_back(n);
        }
        // The file alphabet has no capital X, so no generated file can already hold this exact
        // name, yet patterns can match it.
        ASSERT_EQ(mkdir("AB.X", 0755), 0);   // a folder is never delivered
        for (int round = 0; round < 25; ++round) {
            std::vector<std::string> pats;
            int np = 1 + int(rng() % 3);
            for (int i = 0; i < np; ++i) {
                std::string p;
                if (rng() % 3 == 0) {
                    p = upper(names[rng() % names.size()]);   // a literal name, as the shell gives it
                    // No generated name contains a Z in either case, so the longer literal cannot
                    // match and should be reported as missing.
                    if (rng() % 4 == 0) p += "Z";             // one that selects nothing
                } else {
                    int len = 1 + int(rng() % 8);
                    for (int k = 0; k < len; ++k) p += pattern_alphabet[rng() % pattern_alphabet.size()];
                }
                pats.push_back(p);
            }
            std::vector<const char *> items;
            // These pointers lead into the strings of pats, so pats must be complete by now and
            // stay unchanged until the search is closed.
            for (const std::string &p : pats) items.push_back(p.c_str());
            Patterns list{items.data(), uint32_t(items.size())};
            // Multisets, because a file that several patterns match must still come once; a plain
            // set would hide a second delivery.
            std::multiset<std::string> want, got;
            for (const std::string &n : names)
                if (any_matches(list, n.c_str())) want.insert(n);
            // shown holds the names given out, folded the storable names found on disk. Of "AB.x"
            // and "ab.x", whichever comes first must keep its bytes; the second fails the insert
            // into folded and may come under an alias, which shown still requires to be unique.
            std::set<std::string> shown, folded;
            FindData fd;
            for (bool more = find_first(items.data(), uint32_t(items.size()), 39, &fd); more; more = find_next(&fd)) {
                got.insert(fd.path);
                EXPECT_TRUE(name_storable(fd.name)) << fd.name;
                EXPECT_TRUE(shown.insert(upper(fd.name)).second) << "name given twice: " << fd.name;
                // A DOS name keeps its bytes, unless a name given before is
                // the same without regard to case (a case twin).
                if (name_storable(fd.path) && folded.insert(upper(fd.path)).second) {
                    EXPECT_STREQ(fd.name, fd.path);
                }
            }
            EXPECT_EQ(find_failure(), SEARCH_DONE);
            std::vector<std::string> missing, want_missing;
            // A null pointer ends the list. The names are copied into strings, so they can be
            // compared after find_close.
            for (uint32_t i = 0; find_missing(i); ++i) missing.push_back(find_missing(i));
            for (const std::string &p : pats) {
                // Only a literal name can be missing; a wildcard that selects nothing is no error.
                // The expected list follows the order of the patterns, and a literal given twice
                // is expected twice.
                if (p.find_first_of("*?") != std::string::npos) continue;
                bool any = false;
                for (const std::string &n : names) any = any || name_matches(p.c_str(), n.c_str());
                if (!any) want_missing.push_back(p);
            }
            find_close();
            std::string label = "seed " + std::to_string(seed) + ", patterns:";
            for (const std::string &p : pats) label += " " + p;
            EXPECT_EQ(got, want) << label;
            EXPECT_EQ(missing, want_missing) << label;
        }
    }
}

// A folder that cannot be listed is a failure of its own, not "no files";
// one that does not exist selects nothing.
TEST(Names, SearchFailureIsToldApart) {
    TempCwd t;
    std::string deep(5000, 'd');
    // Slashes at 200, 401 and so on leave parts of 200 bytes, each short enough for a usual file
    // name. It is the whole path, longer than Linux's 4096-byte limit, that makes the listing
    // fail.
    for (size_t i = 200; i < deep.size(); i += 201) deep[i] = '/';
    std::string pattern = deep + "/*.*";
    const char *items[] = {pattern.c_str()};
    FindData fd;
    // find_first returns false here and also when nothing matches, so only find_failure tells the
    // two apart.
    EXPECT_FALSE(find_first(items, 1, 39, &fd));
    EXPECT_EQ(find_failure(), SEARCH_UNREADABLE);
    find_close();
    const char *none[] = {"nowhere/*.*", "NOSUCH.TXT"};
    EXPECT_FALSE(find_first(none, 2, 39, &fd));
    EXPECT_EQ(find_failure(), SEARCH_DONE);
    ASSERT_NE(find_missing(0), nullptr);
    // The index counts missing names, not items: the second item is number 0, because the wildcard
    // in the absent folder is not reported.
    EXPECT_STREQ(find_missing(0), "NOSUCH.TXT");
    EXPECT_EQ(find_missing(1), nullptr);
    find_close();
}

} // namespace
