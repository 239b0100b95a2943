// The hidden B command in a terminal: its lines and colours in order, the
// ratio line's arithmetic, the file it must not leave behind, and the silent
// end when the benchmark file cannot be created.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace harness;
namespace fs = std::filesystem;

namespace {

std::string make_temp_dir() {
    std::string pattern = testing::TempDir() + "zorax-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
}

RunResult run_bench(const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    o.timeout_ms = 90000;   // four loops of 3 seconds, under the sanitizers
    return run_in_terminal({ZORAX_EXE, "B", "X"}, o);
}

bool is_number(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "<digits> Kb/Sec"
bool is_rate(const std::string& s) {
    const std::string unit = " Kb/Sec";
    return s.size() > unit.size() && s.compare(s.size() - unit.size(), unit.size(), unit) == 0 &&
           is_number(s.substr(0, s.size() - unit.size()));
}

// "64000 / <payload> = <percent> %": true with both numbers.
bool parse_ratio(const std::string& s, unsigned* payload, unsigned* pct) {
    char tail[8] = "";
    int used = 0;
    if (sscanf(s.c_str(), "64000 / %u = %u %7s%n", payload, pct, tail, &used) != 3) return false;
    return std::string(tail) == "%" && size_t(used) == s.size() &&
           s == "64000 / " + std::to_string(*payload) + " = " + std::to_string(*pct) + " %";
}

// A label of 26 cells in grey, then the figure in green.
template <class Check>
void expect_figure(const Screen& s, int row, const std::string& label, Check figure_ok) {
    std::string text = s.row_cp437(row);
    SCOPED_TRACE(text);
    std::string want_label = "\xFE " + label;
    want_label.resize(26, ' ');
    ASSERT_GE(text.size(), 26u) << s.dump();
    EXPECT_EQ(text.substr(0, 26), want_label) << s.dump();
    EXPECT_TRUE(figure_ok(text.substr(26))) << s.dump();
    EXPECT_EQ(s.row_attrs(row), std::string(26, '7') + std::string(text.size() - 26, '2'));
}

}  // namespace

TEST(BenchCommand, PrintsEveryFigureInOrderAndLeavesNoFile) {
    std::string dir = make_temp_dir();
    RunResult r = run_bench(dir);
    const Screen& s = r.screen;
    ASSERT_EQ(r.exit_code, 0) << s.dump();

    // The banner ends on row 9; the command starts with an empty line.
    EXPECT_EQ(s.row_text(10), "") << s.dump();
    EXPECT_EQ(s.row_text(11), "Benchmarking LZE compression implementation");
    EXPECT_EQ(s.row_attrs(11), std::string(43, 'F'));
    expect_figure(s, 12, "Compression speed:", is_rate);
    expect_figure(s, 13, "Decompression speed:", is_rate);
    unsigned payload = 0, pct = 0;
    expect_figure(s, 14, "Compression ratio:",
                  [&](const std::string& t) { return parse_ratio(t, &payload, &pct); });
    // The percentage is the payload's length over 640, truncated.
    EXPECT_LT(payload, 64000u);   // the program's own file compresses
    EXPECT_EQ(pct, payload / 640);

    EXPECT_EQ(s.row_text(15), "Benchmarking Disk I/O implementation (ZORAX.$$$)");
    EXPECT_EQ(s.row_attrs(15), std::string(48, 'F'));
    expect_figure(s, 16, "Reading speed:", is_rate);
    expect_figure(s, 17, "Writting speed:", is_rate);
    EXPECT_EQ(s.row_text(20), "Everything went O.k.");

    EXPECT_TRUE(fs::is_empty(dir)) << "left in " << dir;
    fs::remove_all(dir);
}

TEST(BenchCommand, FolderThatCannotBeWrittenEndsAfterTheDiskTitle) {
    std::string tmp = make_temp_dir(), dir = tmp;
    chmod(tmp.c_str(), 0555);
    // A user who may write anywhere (root) needs a folder no one can write.
    std::string probe = tmp + "/probe";
    if (std::ofstream(probe)) {
        unlink(probe.c_str());
        dir = "/proc";
    }
    RunResult r = run_bench(dir);
    const Screen& s = r.screen;
    EXPECT_EQ(r.exit_code, 0) << s.dump();
    EXPECT_EQ(s.row_text(11), "Benchmarking LZE compression implementation") << s.dump();
    EXPECT_TRUE(s.row_cp437(14).find("Compression ratio:") != std::string::npos) << s.dump();
    EXPECT_EQ(s.row_text(15), "Benchmarking Disk I/O implementation (ZORAX.$$$)");
    // Nothing more from the command: the closing routine's blank lines and
    // message follow at once.
    EXPECT_EQ(s.row_text(16), "");
    EXPECT_EQ(s.row_text(17), "");
    EXPECT_EQ(s.row_text(18), "Everything went O.k.");
    EXPECT_EQ(s.row_attrs(18), std::string(20, '2'));
    EXPECT_FALSE(s.contains("Reading speed:"));
    chmod(tmp.c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(tmp));
    fs::remove_all(tmp);
}
