// Runs one step of the capture in a child process with a time limit, so
// that a vendor library that crashes or hangs costs only its own part.
#ifndef FCHBA_CAPTURE_CHILD_RUN_H_
#define FCHBA_CAPTURE_CHILD_RUN_H_

enum class ChildEnd {
  kFinished,  // returned from the step
  kCrashed,   // ended by a signal
  kHung,      // still running at the time limit, then killed
  kFailed,    // could not be started, or exited otherwise
};

struct ChildResult {
  ChildEnd end = ChildEnd::kFailed;
  int signal = 0;  // for kCrashed
};

// Forks; the child, leading a process group of its own with standard
// output on /dev/null, runs `step(context)` and exits. After
// `timeLimitSeconds` the whole group is killed.
ChildResult RunInChild(void (*step)(void* context), void* context, double timeLimitSeconds);

#endif  // FCHBA_CAPTURE_CHILD_RUN_H_
