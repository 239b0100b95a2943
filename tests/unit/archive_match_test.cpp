// The pattern matcher that selects stored names for extract, test and view.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "base/match.h"

namespace {

struct Row {
    const char *pattern, *name;
    int result;
};

// The worked examples; names without a point take an empty extension and
// letters compare without regard to case, which turns five rows to 1.
const Row table[] = {
    {"*.*", "README.TXT", 1}, {"*.*", "README", 1},     {"*.*", ".TXT", 1},
    {"*", "README", 1},       {"*", "A.TXT", 1},        {"*.TXT", "A.TXT", 1},
    {"*.TXT", "A.TX", 0},     {"*.TXT", "A.TXTX", 0},   {"*.TXT", "README", 0},
    {"*.T", "A.TXT", 0},      {"*.T*", "A.TXT", 1},     {"*.T*", "A.DOC", 0},
    {"A*", "ABC.TXT", 1},     {"A*", "BAC", 0},         {"A*.B?", "ABC.BX", 1},
    {"A*.B?", "A.BX", 1},     {"A*.B?", "ABC.CX", 0},   {"A*.B?", "ABC", 0},
    {"A*Z.TXT", "ABC.TXT", 1}, {"*A.TXT", "XYZ.TXT", 1}, {"*X", "ABC.TXT", 1},
    {"READ*.*", "README", 1}, {"READ*.*", "README.1ST", 1}, {"*.", "A.", 1},
    {"*.", "A.TXT", 0},       {"*.", "README", 1},      {"A.*", "A.TXT", 1},
    {"A.*", "AB.TXT", 0},     {"A.*", "A", 1},          {"?.TXT", "A.TXT", 1},
    {"?.TXT", "AB.TXT", 0},   {"??.TXT", "A.TXT", 0},   {"A?B", "A.B", 1},
    {"A?C", "ABC", 1},        {"?", "AB", 0},           {"?*", "A", 1},
    {"????????.???", "ABCDEFGH.TXT", 1}, {"ABC", "ABC", 1}, {"ABC", "ABCD", 0},
    {"ABCD", "ABC", 0},       {"A.TXT", "a.txt", 1},
};

const Row edges[] = {
    {"", "", 1},              {"", "A", 0},              // an empty pattern selects no stored name
    {"*.*.*", "A.B", 1},      {"C:\\*.TXT", "A.TXT", 0}, // a drive is compared like characters
    {"SUB/*.TXT", "A.TXT", 0},
    {"README.TXT", "ReadMe.Txt", 1}, {"*.TXT", "notes.txt", 1}, {"B*", "abc", 0},
    // A '?' with nothing left of the name matches nothing, as in the search
    // that add uses, so extract selects what add stored.
    {"A?", "A", 1},           {"*.???", "A.TX", 1},     {"A??", "ABCD", 0},
    {"*.?", "README", 1},     {"*.X", "README", 0},      // only an empty extension meets a point
    {"A.", "A", 1},           {"A.B", "A", 0},
    {"*", ".", 1},            {"?", "", 1},
    // A '*' in the pattern stays a wildcard where the name holds a '*' too.
    {"*", "*A", 1},           {"*.*", "*A", 1},          {"A*.TXT", "A*B.TXT", 1},
    {"*.TXT", "*.DOC", 0},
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
    const char *pats[] = {"*", "?", "??????????????", "*.*", "*.", ".", "A*.*.?*", "*?*.?*.*", ""};
    const char *names[] = {"", "A", "AB.C", ".", "A.B.C", "ABCDEFGHIJKL"};
    for (const char *p : pats)
        for (const char *n : names) {
            std::vector<char> pb(p, p + strlen(p) + 1), nb(n, n + strlen(n) + 1);
            int r = name_matches(pb.data(), nb.data());
            EXPECT_TRUE(r == 0 || r == 1);
        }
}

TEST(ArchiveMatch, AnyPatternOfTheListSelects) {
    const char *items[] = {"*.TXT", "README", "B?.DOC"};
    Patterns pats{items, 3};
    EXPECT_TRUE(any_matches(pats, "a.txt"));
    EXPECT_TRUE(any_matches(pats, "ReadMe"));
    EXPECT_TRUE(any_matches(pats, "BX.DOC"));
    EXPECT_FALSE(any_matches(pats, "B.DOC"));
    EXPECT_FALSE(any_matches(pats, "README.1ST"));
    Patterns none{items, 0};
    EXPECT_FALSE(any_matches(none, "A.TXT"));
}

} // namespace
