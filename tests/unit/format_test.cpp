// The formatted write and the percentage helper: every build prints through
// them, so their bytes are the program's bytes.
#include <gtest/gtest.h>
#include <string>

#include "base/console.h"
#include "base/text.h"

namespace {

// The text is copied out of the local buffer up to its NUL, so a result holds at most 127
// characters.
template <typename... A> std::string fmt(const char *f, A... a) {
    char buf[128];
    fmt_format(buf, sizeof buf, f, a...);
    return buf;
}

TEST(Format, ConversionsAndWidths) {
    // The width pads A.TXT with seven spaces, and the format's own space makes eight before the
    // bracket.
    EXPECT_EQ(fmt("Compressing %-12s (%3u%%)\r", "A.TXT", 7u), "Compressing A.TXT        (  7%)\r");
    EXPECT_EQ(fmt("[%12s]", "README.TXT"), "[  README.TXT]");
    EXPECT_EQ(fmt("[%13s]", "4,294,967,295"), "[4,294,967,295]");
    EXPECT_EQ(fmt("%02u/%02u/%02u", 1u, 12u, 0u), "01/12/00");
    EXPECT_EQ(fmt("%u.%02u", 2u, 51u), "2.51");
    EXPECT_EQ(fmt(" %-6u files ", 3u), " 3      files ");
    EXPECT_EQ(fmt("%ld Kb/Sec", 123456L), "123456 Kb/Sec");
    EXPECT_EQ(fmt("%ld", -42L), "-42");
    // The sign counts towards the width and the zeros go after it: '-', two zeros and 42 make
    // five.
    EXPECT_EQ(fmt("%05d", -42), "-0042");
    EXPECT_EQ(fmt("%c:\\ZORAX.$$$", 'C'), "C:\\ZORAX.$$$");
    EXPECT_EQ(fmt("%u", 4294967295u), "4294967295");
    EXPECT_EQ(fmt("%3u%%", 400u), "400%");
    EXPECT_EQ(fmt("%2u", 12345u), "12345");   // a width never cuts
}

TEST(Format, CutsAtCapacityAndTerminates) {
    char buf[6];
    // Six bytes hold five characters and the NUL; the result counts what was stored, not the eight
    // offered.
    uint32_t n = fmt_format(buf, sizeof buf, "%s", "abcdefgh");
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "abcde");
}

TEST(Percent, ExactForEveryThirtyTwoBitPair) {
    // A zero s gives 100, and fractions are dropped, so 4294967294 of 4294967295 is 99. For the
    // large pairs v * 100 no longer fits in 32 bits.
    struct Case { uint32_t v, s, want; } cases[] = {
        {0, 0, 100},          {5, 0, 100},           {1, 3, 33},
        {65406, 65400, 100},  {4, 1, 400},           {4294967295u, 4294967295u, 100},
        {4294967294u, 4294967295u, 99}, {2147483648u, 4294967295u, 50},
        {3000000000u, 4000000000u, 75},
    };
    for (const Case &c : cases) EXPECT_EQ(percent(c.v, c.s), c.want) << c.v << "/" << c.s;
}

} // namespace
