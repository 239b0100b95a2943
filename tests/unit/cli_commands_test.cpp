// The command table against README's command list: the same words, in the
// same order, with the same help lines; and every row one that the build
// reads (words, help and completion words that agree with each other).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string words, help, completion;
};

const std::vector<Row> &table() {
    static const std::vector<Row> rows = {
#define ZORAX_COMMAND(words, handler, help, completion) {words, help, completion},
#include "cli/commands.def"
#undef ZORAX_COMMAND
    };
    return rows;
}

// README's rows of the command table under "## Using it" whose first cell
// names command words (the switches, /? and /*, are not commands): the
// words as "a, a1" and the second cell.
std::vector<Row> readme_rows() {
    std::ifstream in(ZORAX_SOURCE_DIR "/README.md");
    std::string line;
    bool in_table = false;
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        if (line == "| command | does |") in_table = true;
        else if (in_table && line.rfind("|", 0) != 0) break;
        if (!in_table || line.rfind("| `", 0) != 0) continue;
        size_t bar = line.find(" | ", 2);
        std::string cell = line.substr(2, bar - 2), words;
        for (char c : cell)
            if (c != '`') words += c;
        if (words[0] == '/' || words[0] == '-') continue;
        std::string help = line.substr(bar + 3);
        help = help.substr(0, help.rfind(" |"));
        rows.push_back({words, help, ""});
    }
    return rows;
}

TEST(CommandTable, ReadmeListsTheVisibleRows) {
    std::vector<Row> visible;
    for (const Row &r : table())
        if (!r.help.empty()) visible.push_back(r);
    std::vector<Row> readme = readme_rows();
    ASSERT_EQ(readme.size(), visible.size()) << "README's command table and src/cli/commands.def differ";
    for (size_t i = 0; i < visible.size(); ++i) {
        EXPECT_EQ(readme[i].words, visible[i].words) << "row " << i;
        EXPECT_EQ(readme[i].help, visible[i].help) << "row " << i;
    }
}

TEST(CommandTable, CompletionOffersEverySpellingOfAVisibleRow) {
    for (const Row &r : table()) {
        std::string spelt;
        std::istringstream words(r.words);
        for (std::string w; std::getline(words, w, ',');) {
            if (w[0] == ' ') w.erase(0, 1);
            spelt += (spelt.empty() ? "" : " ") + w;
        }
        EXPECT_EQ(r.completion, r.help.empty() ? "" : spelt) << r.words;
    }
}

} // namespace
