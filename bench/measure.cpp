// Runs a program once and prints how it went, for bench/run.py:
//   morvane_measure [--timeout SECONDS] [--stdout FILE] PROGRAM ARGS...
// prints "STATUS SECONDS PEAK_BYTES": the exit code (128 + the signal if
// it was killed; a timeout kills it with SIGKILL), the wall time from spawn
// to exit, and its peak resident memory. The program inherits the
// environment and standard error; its standard input is /dev/null, its
// standard output /dev/null or FILE. This process is small on purpose: the
// peak memory the kernel reports for a spawned child starts from its
// parent's, which a Python parent would inflate.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

volatile pid_t child = 0;

void on_alarm(int) {
  if (child > 0) kill(child, SIGKILL);
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int usage() {
  std::fputs("usage: morvane_measure [--timeout SECONDS] [--stdout FILE] PROGRAM ARGS...\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = 0;
  const char* out = "/dev/null";
  int k = 1;
  for (; k + 1 < argc && argv[k][0] == '-'; k += 2) {
    if (std::strcmp(argv[k], "--timeout") == 0) {
      timeout = std::atof(argv[k + 1]);
    } else if (std::strcmp(argv[k], "--stdout") == 0) {
      out = argv[k + 1];
    } else {
      return usage();
    }
  }
  if (k >= argc) return usage();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);

  struct sigaction sa = {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);

  const double start = now();
  pid_t pid;
  int err = posix_spawn(&pid, argv[k], &actions, nullptr, argv + k, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    std::fprintf(stderr, "morvane_measure: cannot run %s: %s\n", argv[k], std::strerror(err));
    return 1;
  }
  child = pid;
  if (timeout > 0) alarm(static_cast<unsigned>(std::ceil(timeout)));
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double seconds = now() - start;
  alarm(0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%d %.9f %lld\n", code, seconds, static_cast<long long>(usage.ru_maxrss) * 1024);
  return 0;
}
