// Byte counts in decimal with a comma between each group of three digits,
// for the view table and the information screen.
#pragma once
#include <stdint.h>

// Returns the text of count ("0", "999", "1,000", "4,294,967,295"): at most
// 13 characters and a NUL for 32 bits, 26 for 64. The text lives in the
// formatter's own storage and stays valid only until the next call, so
// print it before formatting the next number.
const char *fmt_thousands64(uint64_t count);
inline const char *fmt_thousands(uint32_t count) { return fmt_thousands64(count); }
