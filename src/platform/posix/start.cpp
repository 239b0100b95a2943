// POSIX start-up: makes sure standard input, output and error are open, then
// hands the argument vector to the core as the shell left it.
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    // A descriptor 0 to 2 left closed by the caller would be taken by the
    // next file opened: screen text would land in an archive, and keys would
    // be read from one. They go to the null device instead (which reads as
    // the end of input).
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got == fd) continue;
        if (got >= 0 && dup2(got, fd) == fd) {
            close(got);
            continue;
        }
        _exit(2);   // nothing can be opened safely
    }
    zorax_main(argc, argv);
}
