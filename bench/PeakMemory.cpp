// Runs a command and prints the peak resident memory, in KiB, of the largest process among it and
// every process it starts (children that outlive it included): this program takes them all as a
// subreaper and waits for them. Small and linked statically, so that a child's memory before its
// exec is no more than this program's own.
//
//   exfatbar_peak_memory COMMAND [ARGUMENT...]

#include <cerrno>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: exfatbar_peak_memory COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    while (::wait(nullptr) > 0 || errno == EINTR) {
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}
