// The hidden benchmark command: times the codec and the disk and prints the
// figures. drive is the first character of the second argument. Returns
// always; every failure ends it silently.
#pragma once
void cmd_bench(char drive);
