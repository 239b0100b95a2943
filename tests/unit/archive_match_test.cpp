// The pattern matcher that selects names for every reader and the hosted
// searches, and the prepared pattern list.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/match.h"

namespace {

struct Row {
    std::string pattern, name;
    int selected;
    std::string strict;   // where the row is mended: the strict rule's value (or "open")
    int line;
};

// tests/data/match_rows.txt, which the DOS tests run through the stub and the
// DOS build as well.
std::vector<Row> table() {
    std::ifstream in(ZORAX_SOURCE_DIR "/tests/data/match_rows.txt");
    std::vector<Row> rows;
    std::string line;
    for (int at = 1; std::getline(in, line); ++at) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Row r;
        fields >> r.pattern >> r.name >> r.selected >> r.strict;
        if (r.pattern.empty()) continue;
        if (r.pattern == "\"\"") r.pattern.clear();
        if (r.name == "\"\"") r.name.clear();
        r.line = at;
        rows.push_back(r);
    }
    return rows;
}

TEST(ArchiveMatch, EveryRowOfTheTable) {
    const std::vector<Row> rows = table();
    ASSERT_GE(rows.size(), 44u) << "the table did not load";
    int mended = 0;
    for (const Row &r : rows) {
        EXPECT_EQ(name_matches(r.pattern.c_str(), r.name.c_str()), r.selected)
            << "line " << r.line << ": " << r.pattern << " vs " << r.name;
        if (r.strict.empty()) continue;
        ++mended;
        // A mended row differs from the strict rule, or settles what it leaves open.
        EXPECT_TRUE(r.strict == "open" || r.strict == (r.selected ? "0" : "1")) << "line " << r.line;
    }
    EXPECT_GT(mended, 0);
}

TEST(ArchiveMatch, NeverReadsPastEitherEnd) {
    // Names and patterns placed at the very end of their own allocations, so
    // ASan reports any look past a NUL.
    const char *pats[] = {"*", "?", "??????????????", "*.*", "*.", ".", "A*.*.?*", "*?*.?*.*", "", "A.", "?.", "..", "*..*"};
    const char *names[] = {"", "A", "AB.C", ".", "A.B.C", "ABCDEFGHIJKL", "A.", "..", "*", "?."};
    for (const char *p : pats)
        for (const char *n : names) {
            std::vector<char> pb(p, p + strlen(p) + 1), nb(n, n + strlen(n) + 1);
            int r = name_matches(pb.data(), nb.data());
            EXPECT_TRUE(r == 0 || r == 1);
        }
}

TEST(ArchiveMatch, ManyStarsAndPointsAgainstLongNames) {
    // A '*' is never retried at other positions: it jumps to the next point
    // of the pattern and to the name's first point, so the work stays linear.
    std::string name(200, 'a');
    EXPECT_EQ(name_matches("*a*a*a*a*a*a*a*b", name.c_str()), 1);   // no point after it: the rest
    name += ".TXT";
    EXPECT_EQ(name_matches("*a*a*a*a*a*a*a*b.*a*a*a*b", name.c_str()), 1);
    EXPECT_EQ(name_matches("*a*a*a*a*a*a*a*b.X*", name.c_str()), 0);
    std::string qs(300, '?');
    EXPECT_EQ(name_matches(qs.c_str(), std::string(250, 'q').c_str()), 1);
    std::string stars, points = "A";
    for (int i = 0; i < 2000; ++i) {
        stars += "*.";
        points += ".A";
    }
    EXPECT_EQ(name_matches((stars + "A").c_str(), points.c_str()), 0);   // each '*' resumes at the first point
    EXPECT_EQ(name_matches((stars + "*").c_str(), points.c_str()), 1);
}

TEST(ArchiveMatch, AnyPatternOfTheListSelects) {
    const char *items[] = {"*.TXT", "README", "B?.DOC"};
    Patterns pats{items, 3};
    EXPECT_TRUE(any_matches(pats, "a.txt"));
    EXPECT_TRUE(any_matches(pats, "ReadMe"));
    EXPECT_TRUE(any_matches(pats, "BX.DOC"));
    EXPECT_FALSE(any_matches(pats, "B.DOC"));   // the '?' takes the point
    EXPECT_FALSE(any_matches(pats, "README.1ST"));
    Patterns none{items, 0};
    EXPECT_FALSE(any_matches(none, "A.TXT"));
}

// A string from a small alphabet, so that literals, case twins, points and
// wildcards meet often.
std::string draw(std::mt19937 &rng, const char *alphabet, uint32_t max_len) {
    const size_t k = strlen(alphabet);
    std::string s(rng() % (max_len + 1), ' ');
    for (char &c : s) c = alphabet[rng() % k];
    return s;
}

// A spelling of s that a literal pattern may or may not select: letters in
// the other case, points added at the end or taken from it.
std::string respell(std::mt19937 &rng, std::string s) {
    for (char &c : s)
        if (isalpha(uint8_t(c)) && rng() % 2) c = char(c ^ 32);
    switch (rng() % 4) {
    case 0: s += "."; break;
    case 1: s += ".."; break;
    case 2: while (!s.empty() && s.back() == '.') s.pop_back(); break;
    default: break;
    }
    return s;
}

TEST(ArchiveMatch, PatternSetAnswersAsTryingEachPattern) {
    std::mt19937 rng(1407);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> held;
        const uint32_t count = rng() % 40;
        for (uint32_t i = 0; i < count; ++i) {
            if (!held.empty() && rng() % 4 == 0) held.push_back(respell(rng, held[rng() % held.size()]));
            else held.push_back(draw(rng, rng() % 3 ? "AbB.c" : "Ab.?*", 6));
        }
        std::vector<const char *> items;
        for (const std::string &h : held) items.push_back(h.c_str());
        Patterns pats{items.data(), count};
        PatternSet set;
        ASSERT_TRUE(pattern_set_build(&set, pats));
        std::vector<bool> hit(count, false);
        for (int k = 0; k < 80; ++k) {
            std::string name = !held.empty() && rng() % 2 ? respell(rng, held[rng() % held.size()])
                                                          : draw(rng, "aBbC.*", 7);
            ASSERT_EQ(pattern_set_matches(set, name.c_str()), any_matches(pats, name.c_str()))
                << "round " << round << " name " << name;
            pattern_set_note(set, name.c_str());
            for (uint32_t i = 0; i < count; ++i)
                if (held[i].find_first_of("?*") == std::string::npos && name_matches(items[i], name.c_str()))
                    hit[i] = true;
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(pattern_set_hit(set, i), hit[i]) << "round " << round << " pattern " << held[i];
        }
        pattern_set_free(&set);
    }
}

TEST(ArchiveMatch, PatternSetOfManyLiterals) {
    std::vector<std::string> held;
    for (int i = 0; i < 20000; ++i) held.push_back("F" + std::to_string(i) + (i % 2 ? ".TXT" : ""));
    held.push_back("*.DOC");
    held.push_back("f19998.");
    std::vector<const char *> items;
    for (const std::string &h : held) items.push_back(h.c_str());
    Patterns pats{items.data(), uint32_t(items.size())};
    PatternSet set;
    ASSERT_TRUE(pattern_set_build(&set, pats));
    EXPECT_EQ(set.wild_count, 1u);
    EXPECT_TRUE(pattern_set_matches(set, "f19999.txt"));
    EXPECT_TRUE(pattern_set_matches(set, "F19998"));
    EXPECT_TRUE(pattern_set_matches(set, "F19998."));   // by f19998. only
    EXPECT_FALSE(pattern_set_matches(set, "F19996."));
    EXPECT_FALSE(pattern_set_matches(set, "F19998.TXT"));
    EXPECT_FALSE(pattern_set_matches(set, "F20000"));
    EXPECT_TRUE(pattern_set_matches(set, "ANY.DOC"));
    EXPECT_FALSE(pattern_set_hit(set, 19999));   // only a name noted counts
    for (const char *n : {"f19999.txt", "F19998", "ANY.DOC"}) pattern_set_note(set, n);
    EXPECT_TRUE(pattern_set_hit(set, 19999));
    EXPECT_TRUE(pattern_set_hit(set, 19998));
    EXPECT_TRUE(pattern_set_hit(set, 20001));
    EXPECT_FALSE(pattern_set_hit(set, 19997));
    EXPECT_FALSE(pattern_set_hit(set, 20000));   // a wildcard pattern
    pattern_set_free(&set);
    // Without its table the set tries every pattern, with the same answers.
    PatternSet bare;
    bare.pats = pats;
    EXPECT_TRUE(pattern_set_matches(bare, "f19999.txt"));
    EXPECT_FALSE(pattern_set_matches(bare, "F20000"));
}

} // namespace
