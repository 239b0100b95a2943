// The pattern matcher that selects names for every command and search, and
// the prepared pattern list.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/match.h"

namespace {

struct Row {
    const char *pattern, *name;
    int result;
};

// The worked examples, as DOS's own directory search answers them (checked
// in DOSBox: tests/dos runs the same kind of table through INT 21h). Names
// and patterns split at the point into a name part and an extension; '?'
// matches the blank past a part's end; '*' ends its part only. Rows that the
// older rule answered differently: "*" and "A*" against A.TXT and ABC.TXT,
// "*X" against ABC.TXT (a pattern without a point selects names without an
// extension), "??.TXT" against A.TXT (the second '?' meets a blank) and "A?B"
// against A.B ('?' never takes the point).
const Row table[] = {
    {"*.*", "README.TXT", 1}, {"*.*", "README", 1},     {"*.*", ".TXT", 1},
    {"*", "README", 1},       {"*", "A.TXT", 0},        {"*.TXT", "A.TXT", 1},
    {"*.TXT", "A.TX", 0},     {"*.TXT", "A.TXTX", 0},   {"*.TXT", "README", 0},
    {"*.T", "A.TXT", 0},      {"*.T*", "A.TXT", 1},     {"*.T*", "A.DOC", 0},
    {"A*", "ABC.TXT", 0},     {"A*", "ABC", 1},         {"A*", "BAC", 0},
    {"A*.B?", "ABC.BX", 1},   {"A*.B?", "A.BX", 1},     {"A*.B?", "A.B", 1},
    {"A*.B?", "ABC.CX", 0},   {"A*.B?", "ABC", 0},
    {"A*Z.TXT", "ABC.TXT", 1}, {"*A.TXT", "XYZ.TXT", 1}, {"*X", "ABC.TXT", 0},
    {"*X", "ABC", 1},         {"READ*.*", "README", 1}, {"READ*.*", "README.1ST", 1},
    {"*.", "A.", 1},          {"*.", "A.TXT", 0},       {"*.", "README", 1},
    {"A.*", "A.TXT", 1},      {"A.*", "AB.TXT", 0},     {"A.*", "A", 1},
    {"?.TXT", "A.TXT", 1},    {"?.TXT", "AB.TXT", 0},   {"??.TXT", "A.TXT", 1},
    {"??.TXT", "ABC.TXT", 0}, {"A?B", "A.B", 0},        {"A?C", "ABC", 1},
    {"?", "AB", 0},           {"?", "A", 1},            {"?*", "A", 1},
    {"????????.???", "ABCDEFGH.TXT", 1}, {"????????.???", "A", 1},
    {"ABC", "ABC", 1},        {"ABC", "ABCD", 0},       {"ABCD", "ABC", 0},
    {"A.TXT", "a.txt", 1},
    // '?' meets the blanks past the end of a part.
    {"A?", "A", 1},           {"A?", "AB", 1},          {"A?", "A.B", 0},
    {"*.???", "README", 1},   {"*.???", "A.TX", 1},     {"*.???", "ABC.TXT", 1},
    {"A??", "ABCD", 0},       {"*.?", "README", 1},     {"*.?", "A.TX", 0},
    {"A.????", "A.TXT", 1},   {"?.?", "X.Y", 1},        {"?.?", "A", 1},
    {"*.X", "README", 0},     {"A.", "A", 1},           {"A.B", "A", 0},
    {"*.?X", "A.TX", 1},      {"A*B", "ABCD", 1},       {"A*B", "AB.TXT", 0},
};

const Row edges[] = {
    {"", "", 1},              {"", "A", 0},              // an empty pattern selects no stored name
    {"C:\\*.TXT", "A.TXT", 0}, {"SUB/*.TXT", "A.TXT", 0}, // a drive or folder is compared like characters
    {"README.TXT", "ReadMe.Txt", 1}, {"*.TXT", "notes.txt", 1}, {"B*", "abc", 0},
    {"*", ".", 1},            {"?", "", 1},              {"*.*", ".profile", 1}, {"*", ".profile", 0},
    // The extension is everything after the first point.
    {"*.*.*", "A.B", 1},      {"*.B", "A.B.C", 0},       {"*.B*", "A.B.C", 1},   {"A.B.C", "a.b.c", 1},
    {"*.C", "A.B.C", 0},      {"A?B.C", "A.B.C", 0},
    // A '*' in the pattern stays a wildcard where the name holds a '*' too.
    {"*", "*A", 1},           {"*.*", "*A", 1},          {"A*.TXT", "A*B.TXT", 1},
    {"*.TXT", "*.DOC", 0},    {"?", "*", 1},             {"*A", "*", 1},
    // Parts longer than DOS's 8 and 3 are compared as they stand.
    {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", 0}, {"ABCDEFGHIJ.TXT", "abcdefghij.txt", 1},
    {"*.TXT", "LONGERNAME.TXT", 1}, {"?????????", "ABCDEFGHI", 1}, {"????????", "ABCDEFGHI", 0},
};

TEST(ArchiveMatch, WorkedExamples) {
    for (const Row &r : table)
        EXPECT_EQ(name_matches(r.pattern, r.name), r.result) << r.pattern << " vs " << r.name;
}

TEST(ArchiveMatch, EdgeCases) {
    for (const Row &r : edges)
        EXPECT_EQ(name_matches(r.pattern, r.name), r.result) << r.pattern << " vs " << r.name;
}

TEST(ArchiveMatch, NeverReadsPastEitherEnd) {
    // Names and patterns placed at the very end of their own allocations, so
    // ASan reports any look past a NUL.
    const char *pats[] = {"*", "?", "??????????????", "*.*", "*.", ".", "A*.*.?*", "*?*.?*.*", "", "A.", "?."};
    const char *names[] = {"", "A", "AB.C", ".", "A.B.C", "ABCDEFGHIJKL", "A.", ".."};
    for (const char *p : pats)
        for (const char *n : names) {
            std::vector<char> pb(p, p + strlen(p) + 1), nb(n, n + strlen(n) + 1);
            int r = name_matches(pb.data(), nb.data());
            EXPECT_TRUE(r == 0 || r == 1);
        }
}

TEST(ArchiveMatch, ManyStarsAgainstALongName) {
    // Each part is walked once: no retrying of '*' positions.
    std::string name(200, 'a');
    EXPECT_EQ(name_matches("*a*a*a*a*a*a*a*b", name.c_str()), 1);   // the first '*' takes the part
    name += ".TXT";
    EXPECT_EQ(name_matches("*a*a*a*a*a*a*a*b.*a*a*a*b", name.c_str()), 1);
    EXPECT_EQ(name_matches("*a*a*a*a*a*a*a*b.X*", name.c_str()), 0);
    std::string qs(300, '?');
    EXPECT_EQ(name_matches(qs.c_str(), std::string(250, 'q').c_str()), 1);
}

TEST(ArchiveMatch, AnyPatternOfTheListSelects) {
    const char *items[] = {"*.TXT", "README", "B?.DOC"};
    Patterns pats{items, 3};
    EXPECT_TRUE(any_matches(pats, "a.txt"));
    EXPECT_TRUE(any_matches(pats, "ReadMe"));
    EXPECT_TRUE(any_matches(pats, "BX.DOC"));
    EXPECT_TRUE(any_matches(pats, "B.DOC"));
    EXPECT_FALSE(any_matches(pats, "README.1ST"));
    Patterns none{items, 0};
    EXPECT_FALSE(any_matches(none, "A.TXT"));
}

// A name or pattern from a small alphabet, so that literals, case twins,
// points and wildcards meet often.
std::string draw(std::mt19937 &rng, const char *alphabet, uint32_t max_len) {
    const size_t k = strlen(alphabet);
    std::string s(rng() % (max_len + 1), ' ');
    for (char &c : s) c = alphabet[rng() % k];
    return s;
}

TEST(ArchiveMatch, PatternSetSelectsWhatTheListSelects) {
    std::mt19937 rng(1407);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> held;
        const uint32_t count = rng() % 40;
        for (uint32_t i = 0; i < count; ++i)
            held.push_back(draw(rng, rng() % 3 ? "AbB.c" : "Ab.?*", 6));
        std::vector<const char *> items;
        for (const std::string &h : held) items.push_back(h.c_str());
        Patterns pats{items.data(), count};
        PatternSet set;
        pattern_set_build(&set, pats);
        for (int k = 0; k < 60; ++k) {
            std::string name = draw(rng, "aBbC.", 7);
            ASSERT_EQ(pattern_set_matches(set, name.c_str()), any_matches(pats, name.c_str()))
                << "round " << round << " name " << name;
        }
        // Each literal pattern finds its own spellings: other case, point added.
        for (const std::string &h : held) {
            if (h.find_first_of("?*") != std::string::npos) continue;
            std::string other = h;
            for (char &c : other) c = char(c ^ (isalpha(uint8_t(c)) ? 32 : 0));
            EXPECT_TRUE(pattern_set_matches(set, other.c_str())) << h;
            if (h.find('.') == std::string::npos) {
                EXPECT_TRUE(pattern_set_matches(set, (h + ".").c_str())) << h;
            }
        }
        pattern_set_free(&set);
    }
}

TEST(ArchiveMatch, PatternSetOfManyLiterals) {
    std::vector<std::string> held;
    for (int i = 0; i < 20000; ++i) held.push_back("F" + std::to_string(i) + (i % 2 ? ".TXT" : ""));
    held.push_back("*.DOC");
    std::vector<const char *> items;
    for (const std::string &h : held) items.push_back(h.c_str());
    Patterns pats{items.data(), uint32_t(items.size())};
    PatternSet set;
    pattern_set_build(&set, pats);
    ASSERT_NE(set.block, nullptr);
    EXPECT_EQ(set.wild_count, 1u);
    EXPECT_TRUE(pattern_set_matches(set, "f19999.txt"));
    EXPECT_TRUE(pattern_set_matches(set, "F19998."));
    EXPECT_FALSE(pattern_set_matches(set, "F19998.TXT"));
    EXPECT_FALSE(pattern_set_matches(set, "F20000"));
    EXPECT_TRUE(pattern_set_matches(set, "ANY.DOC"));
    pattern_set_free(&set);
    // Without its table the set tries every pattern, with the same answers.
    PatternSet bare{pats, nullptr, 0, nullptr, 0, nullptr};
    EXPECT_TRUE(pattern_set_matches(bare, "f19999.txt"));
    EXPECT_FALSE(pattern_set_matches(bare, "F20000"));
}

} // namespace
