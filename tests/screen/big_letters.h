// Expected large-letter rows of the help pages and the information screen,
// written in the legend F = 219, L = 220, U = 223, a = 221, b = 222 and a
// point for a blank, and turned into code page 437 bytes as row_cp437 reads
// them back (trailing blanks cut).
#pragma once
#include <string>

inline std::string legend_row(const char* legend) {
    std::string out;
    for (const char* p = legend; *p; ++p) {
        switch (*p) {
        case 'F': out += '\xDB'; break;
        case 'L': out += '\xDC'; break;
        case 'U': out += '\xDF'; break;
        case 'a': out += '\xDD'; break;
        case 'b': out += '\xDE'; break;
        default: out += ' '; break;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

inline const char* const index_legend[4] = {
    "bFFa.LFFFFFL.FFFFFFL.LFFFFFF.FFL.LFF",
    ".FF..FF...FF.FF...FF.FFLLLL...UFFFU",
    ".FF..FF...FF.FF...FF.FFUUUU...LFFFL",
    "bFFa.FF...FF.FFFFFFU.UFFFFFF.FFU.UFF",
};

// The program's name, shared with the self-extractor's help page.
inline const char* const zorax_legend[4] = {
    "FFFFFF.LFFFFL.FFFFFL.LFFFFFL.FFL.LFF",
    "..LFFU.FF..FF.FF..FF.FFLLLFF..UFFFU.",
    "LFFU...FF..FF.FFFFFU.FFUUUFF..LFFFL.",
    "FFFFFF.UFFFFU.FF.UFL.FF...FF.FFU.UFF",
};
