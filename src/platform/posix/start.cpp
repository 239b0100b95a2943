// POSIX start-up: hands the argument vector to the core as the shell left it.
#include "platform/platform.h"

int main(int argc, char **argv) { zorax_main(argc, argv); }
