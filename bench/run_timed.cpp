// Runs a command and writes how long it took to OUT: "wall user sys peak_kib", the times in
// seconds to the microsecond.
//
//   run_timed OUT COMMAND [ARGUMENT...]
//
// The wall time is taken from just before the fork to the end of the command, and the user and
// system time and the peak resident memory are the kernel's accounting of the command and of
// every process it waited for. /usr/bin/time cuts its times off at hundredths of a second: on
// an import of 0.15 s that alone takes up to 7% off the time, and the ratio of a large log's
// time to a small one's looks worse than it is. This program is small for the same reason as
// /usr/bin/time is: the peak the kernel gives includes the memory of the process before its
// exec, which would be a script interpreter's. The command's standard streams are this
// program's, and so is its exit status. Linux only (wait4).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_timed OUT COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("run_timed: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("run_timed: wait4");
        return 2;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr ||
        std::fprintf(out, "%.6f %.6f %.6f %ld\n", wall.count(), seconds(usage.ru_utime),
                     seconds(usage.ru_stime), usage.ru_maxrss) < 0 ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
