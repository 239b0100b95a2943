// The thousands formatter that the view table and the information screen use.
#include <gtest/gtest.h>
#include <string>

#include "base/numfmt.h"

namespace {

TEST(ArchiveNumfmt, Table) {
    struct Row { uint32_t v; const char *text; };
    const Row rows[] = {
        {0, "0"},           {7, "7"},
        {999, "999"},       {1000, "1,000"},
        {12345, "12,345"},  {123456, "123,456"},
        {999999, "999,999"}, {1000000, "1,000,000"},
        {1234567, "1,234,567"}, {100000000, "100,000,000"},
        {4294967295u, "4,294,967,295"},
    };
    for (const Row &r : rows) EXPECT_STREQ(fmt_thousands(r.v), r.text) << r.v;
}

TEST(ArchiveNumfmt, LargestFillsThirteenColumns) {
    EXPECT_EQ(std::string(fmt_thousands(4294967295u)).size(), 13u);
}

TEST(ArchiveNumfmt, NextCallReplacesTheText) {
    // A long text followed by a short one must leave no digits of the first
    // behind, in either storage.
    fmt_thousands(4294967295u);
    EXPECT_STREQ(fmt_thousands(1000), "1,000");
    fmt_thousands(123);
    EXPECT_STREQ(fmt_thousands(5), "5");
}

} // namespace
