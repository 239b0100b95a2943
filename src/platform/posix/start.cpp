// POSIX start-up: makes sure descriptors 0 to 2 are open, reads the time
// zone, then hands the argument vector to the core as the shell left it.
#include "contract/platform.h"
#include "platform/posix/posix.h"

#include <cerrno>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
    // A closed standard descriptor would be taken by the next file opened,
    // and the screen's text or a key read would then reach that file: the
    // null device holds its place instead (it reads as the end of input).
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed |= 1u << fd;
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got == fd) continue;
        if (got >= 0 && dup2(got, fd) == fd) {
            close(got);
            continue;
        }
        _exit(2);   // nothing can be opened safely
    }
    posix_console_note_closed(closed);
    // The time zone is read once, before any worker runs: the workers'
    // conversions of file times then only read it.
    tzset();
    zorax_main(argc, argv);
}
