// The build information screen: the name in large letters and the facts of
// this build, then the end of the run with status 200.
#include "screens/screens.h"
#include "base/numfmt.h"
#include "base/console.h"
#include "base/text.h"
#include "contract/platform.h"

// Facts the build system knows: it passes them as definitions (see
// src/screens/build_facts.cmake). The fallbacks keep a plain compile working.
#ifndef ZORAX_ASSEMBLER
#define ZORAX_ASSEMBLER "GNU as"
#endif
#ifndef ZORAX_OPTIMIZER
#define ZORAX_OPTIMIZER "compiler defaults"
#endif
#ifndef ZORAX_SOURCE_LINES
#define ZORAX_SOURCE_LINES 0
#endif
#ifndef ZORAX_VERSION
#define ZORAX_VERSION "2.51"
#endif
#ifndef ZORAX_BUILD_NUMBER
#define ZORAX_BUILD_NUMBER 1
#endif
#ifndef ZORAX_BUILD_DATE
#define ZORAX_BUILD_DATE __DATE__
#endif
#ifndef ZORAX_BUILD_TIME
#define ZORAX_BUILD_TIME __TIME__
#endif

#if defined(__clang__)
#define ZORAX_COMPILER __VERSION__
#elif defined(__GNUC__)
#define ZORAX_COMPILER "GNU C++ " __VERSION__
#else
#define ZORAX_COMPILER "C++ compiler"
#endif

const char build_version[] = ZORAX_VERSION;
const unsigned build_number = ZORAX_BUILD_NUMBER;

namespace {

const char source_file[] = "zorax.cpp";
const char author[] = "QWS";

// Writes s, then blanks up to column col, counting from the line's start.
void pad_to(const char *s, unsigned col) {
    con_write(s);
    for (unsigned n = str_len(s); n < col; ++n) con_putc(' ');
}

void rule() {
    for (int i = 0; i < 79; ++i) con_putc('\xCD');
    con_write("\r\n");
}

// "<square> <label>" padded to column 36, then the value and a point.
void fact(const char *label, const char *value, bool line_end = true) {
    con_putc('\xFE');
    con_putc(' ');
    pad_to(label, 36 - 2);
    cprintf("%s.", value);
    if (line_end) con_write("\r\n");
}

} // namespace

void info_screen(const char *argv0) {
    pfile self = file_open_read(plat_self_path(argv0));

    con_set_attr(ATTR_CYAN);
    rule();
    static const unsigned cols[4] = {57, 53, 64, 53};
    static const char *const right[4] = {
        "Spec 2 Step 51", "(C) Copyright 2026 ", "by", "Quill Wend Studio (QWS)",
    };
    for (int i = 0; i < 4; ++i) {
        pad_to(big_zorax[i], cols[i]);
        con_write(right[i]);
        con_write("\r\n");
    }
    rule();
    con_write("\r\n");

    con_set_attr(ATTR_GREY);
    fact("Compiler:", ZORAX_COMPILER);
    fact("Assembler:", ZORAX_ASSEMBLER);
    fact("Optimizer:", ZORAX_OPTIMIZER);
    if (const char *model = plat_memory_model()) fact("Memory model:", model);

    char file[sizeof source_file];
    str_copy(file, source_file, sizeof file);
    str_upper(file);
    fact("File:", file);
    fact("Lines:", fmt_thousands(uint32_t(ZORAX_SOURCE_LINES)));
    fact("Date:", ZORAX_BUILD_DATE);
    fact("Time:", ZORAX_BUILD_TIME);
    con_putc('\xFE');
    con_putc(' ');
    pad_to("Build:", 36 - 2);
    cprintf("%u.\r\n", build_number);

    // A file that cannot be opened or measured has no size to show; the
    // length query's -1 would read as a size.
    int64_t len = self == PF_BAD ? -1 : file_length(self);
    if (len < 0 || len > int64_t(0xFFFFFFFFu)) fact("Executable size:", "unknown");
    else fact("Executable size:", fmt_thousands(uint32_t(len)));
    fact("Author(s):", author, false);

    if (self != PF_BAD) file_close(self);
    complete(ST_SCREEN);
}
