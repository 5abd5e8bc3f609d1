#include "capture/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Waits until the child's end of `pipe` closes (it exited) or the time is
// up; true when it closed.
bool AwaitClose(int pipe, double timeLimitSeconds) {
  double deadline = Now() + timeLimitSeconds;
  while (true) {
    double left = deadline - Now();
    if (left <= 0) return false;
    struct pollfd watched = {pipe, POLLIN, 0};
    int ready = poll(&watched, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    char byte;
    ssize_t count = read(pipe, &byte, 1);
    if (count == 0) return true;
    if (count < 0 && errno != EINTR && errno != EAGAIN) return true;
  }
}

}  // namespace

ChildResult RunInChild(void (*step)(void* context), void* context, double timeLimitSeconds) {
  ChildResult result;
  int ends[2];
  // Close-on-exec: only the child itself holds the pipe, not the commands
  // it runs.
  if (pipe2(ends, O_CLOEXEC) != 0) return result;
  // Nothing buffered is written twice.
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return result;
  }
  if (child == 0) {
    setpgid(0, 0);
    close(ends[0]);
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    step(context);
    fflush(stdout);
    _exit(0);
  }
  // Both sides set the group, so that it exists whichever runs first.
  setpgid(child, child);
  close(ends[1]);
  bool ended = AwaitClose(ends[0], timeLimitSeconds);
  close(ends[0]);
  int status = 0;
  if (!ended) {
    kill(-child, SIGKILL);
    waitpid(child, &status, 0);
    result.end = ChildEnd::kHung;
    return result;
  }
  if (waitpid(child, &status, 0) != child) return result;
  if (WIFSIGNALED(status)) {
    result.end = ChildEnd::kCrashed;
    result.signal = WTERMSIG(status);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.end = ChildEnd::kFinished;
  }
  return result;
}
