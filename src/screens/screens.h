// The information screens: start-up banner, help menu, information screen.
#pragma once

// This build's version ("2.51.0") and build number, as the build system
// gives them (src/screens/build_facts.cmake).
extern const char build_version[];
extern const unsigned build_number;

// Prints the coloured start-up banner. argv0 is the upper-cased invocation
// path; its file-name part names the program in the hint line. Leaves the
// attribute at light cyan.
// hint_name: the program's name for the hint line where a shell runs it (the
// file name as typed, whole); nullptr takes argv0's name part.
void banner(const char *argv0, const char *hint_name);

// The interactive help menu. Never returns: leaving it ends the run with
// status 200.
[[noreturn]] void help_menu();

// The build information screen. Never returns: ends the run with status 200.
[[noreturn]] void info_screen(const char *argv0);

// The maker's logo (the initials Q.W.S.), five rows of code page 437 bytes,
// shared by the banner and the help menu's maker page.
extern const char *const maker_logo[5];

// Copies the file-name part of a path (no drive, directory or extension)
// into out (at least 13 bytes; longer names are cut).
void path_name_part(const char *path, char *out, unsigned cap);

// Large-letter titles, four rows of code page 437 block glyphs (219, 220,
// 223, 221, 222), each row 36 columns wide including its trailing blanks.
// big_zorax heads the help pages and the information screen.
extern const char *const big_index[4];
extern const char *const big_zorax[4];
