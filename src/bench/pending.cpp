// Placeholder until the benchmark lands.
#include "bench/bench.h"
void cmd_bench(char) {}
